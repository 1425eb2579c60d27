#include "tesinstall/conduit_registration.h"

#include "Shared/byte_coding.h"

namespace tes {
namespace {

constexpr std::uint8_t kLongPrefix = 0xFF;
constexpr std::uint16_t kLongestWordLength = 0xFFFD;  // 65533
constexpr std::uint16_t kDwordLengthFollows = 0xFFFF;

void AppendWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendDword(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendText(std::vector<std::uint8_t>& out, const std::string& text) {
  const std::size_t length = text.size();
  if (length < kLongPrefix) {
    out.push_back(static_cast<std::uint8_t>(length));
  } else if (length <= kLongestWordLength) {
    out.push_back(kLongPrefix);
    AppendWord(out, static_cast<std::uint16_t>(length));
  } else {
    out.push_back(kLongPrefix);
    AppendWord(out, kDwordLengthFollows);
    AppendDword(out, static_cast<std::uint32_t>(length));
  }
  out.insert(out.end(), text.begin(), text.end());
}

// Consumes the input front to back and fails, never reading past its end.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Byte(std::uint8_t* value) {
    if (size_ - pos_ < 1) return false;
    *value = data_[pos_++];
    return true;
  }
  bool Word(std::uint16_t* value) {
    if (size_ - pos_ < 2) return false;
    *value = LoadLE16(data_ + pos_);
    pos_ += 2;
    return true;
  }
  bool Dword(std::uint32_t* value) {
    if (size_ - pos_ < 4) return false;
    *value = LoadLE32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  bool Int(std::int32_t* value) {
    std::uint32_t raw = 0;
    if (!Dword(&raw)) return false;
    *value = static_cast<std::int32_t>(raw);
    return true;
  }
  bool Text(std::string* text) {
    std::uint8_t shortLength = 0;
    if (!Byte(&shortLength)) return false;
    std::uint32_t length = shortLength;
    if (shortLength == kLongPrefix) {
      std::uint16_t wordLength = 0;
      if (!Word(&wordLength)) return false;
      length = wordLength;
      if (wordLength == kDwordLengthFollows) {
        if (!Dword(&length)) return false;
      } else if (wordLength > kLongestWordLength) {
        return false;  // 0xFFFE announces wide characters, which these files never hold
      }
    }
    if (size_ - pos_ < length) return false;
    text->assign(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::uint8_t> EncodeConduitRegistration(const CConduitRegistration& r) {
  std::vector<std::uint8_t> out;
  AppendText(out, r.creator);
  AppendText(out, r.name);
  AppendText(out, r.directory);
  AppendText(out, r.remote);
  AppendText(out, r.file);
  AppendDword(out, static_cast<std::uint32_t>(r.integrate));
  AppendText(out, r.info);
  AppendDword(out, static_cast<std::uint32_t>(r.priority));
  AppendText(out, r.user);
  AppendText(out, r.title);
  AppendText(out, r.module);
  AppendText(out, r.argument);
  return out;
}

std::optional<CConduitRegistration> DecodeConduitRegistration(const std::uint8_t* data,
                                                              std::size_t size) {
  if (data == nullptr && size != 0) return std::nullopt;
  Reader in(data, size);
  CConduitRegistration r;
  if (in.Text(&r.creator) && in.Text(&r.name) && in.Text(&r.directory) && in.Text(&r.remote) &&
      in.Text(&r.file) && in.Int(&r.integrate) && in.Text(&r.info) && in.Int(&r.priority) &&
      in.Text(&r.user) && in.Text(&r.title) && in.Text(&r.module) && in.Text(&r.argument)) {
    return r;
  }
  return std::nullopt;
}

}  // namespace tes
