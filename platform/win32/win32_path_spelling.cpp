#include "platform/win32/win32_path_spelling.h"

#include <windows.h>

#include <limits>
#include <optional>
#include <vector>

namespace tes::win32 {
namespace {

const wchar_t* Units(std::u16string_view text) {
  return reinterpret_cast<const wchar_t*>(text.data());
}

// With UTF-8 as the code page (Windows 10's option) the flags and the default
// character are refused; every character is there, and the read-back check
// finds the rest (a lone surrogate).
bool Utf8CodePage() { return GetACP() == CP_UTF8; }
DWORD NoBestFit() { return Utf8CodePage() ? 0 : WC_NO_BEST_FIT_CHARS; }

std::u16string FromWide(const std::wstring& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// Asks a path call that answers the length it needs when the buffer is too small.
template <typename Call>
std::wstring PathCall(const std::wstring& path, Call call) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = call(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
  return {};
}

// The text in the code page, or nullopt when a character is missing there:
// no look-alike (best fit) is taken, and the text must read back unchanged.
std::optional<std::string> CodePageText(std::u16string_view text) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) {
    return std::nullopt;
  }
  const int count = static_cast<int>(text.size());
  BOOL lossy = FALSE;
  BOOL* const lossyFlag = Utf8CodePage() ? nullptr : &lossy;
  const int bytes =
      WideCharToMultiByte(CP_ACP, NoBestFit(), Units(text), count, nullptr, 0, nullptr, lossyFlag);
  if (bytes <= 0 || lossy) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_ACP, NoBestFit(), Units(text), count, narrow.data(), bytes, nullptr,
                          lossyFlag) != bytes ||
      lossy) {
    return std::nullopt;
  }
  if (FromWide(WidePath(narrow)) != text) return std::nullopt;
  return narrow;
}

// The text with the code page's default character for each one it lacks.
std::string ShownText(std::u16string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) {
    return {};
  }
  const int count = static_cast<int>(text.size());
  const char* const defaultChar = Utf8CodePage() ? nullptr : "?";
  const int bytes = WideCharToMultiByte(CP_ACP, NoBestFit(), Units(text), count, nullptr, 0,
                                        defaultChar, nullptr);
  if (bytes <= 0) return std::string(text.size(), '?');
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  const int written = WideCharToMultiByte(CP_ACP, NoBestFit(), Units(text), count, narrow.data(),
                                          bytes, defaultChar, nullptr);
  narrow.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return narrow;
}

}  // namespace

std::wstring LongPathOf(const std::wstring& path) {
  const std::wstring longPath = PathCall(path, GetLongPathNameW);
  return longPath.empty() ? path : longPath;
}

std::wstring ShortPathOf(const std::wstring& path) {
  const std::wstring shortPath = PathCall(path, GetShortPathNameW);
  return shortPath.empty() ? path : shortPath;
}

std::wstring WidePath(const std::string& path) {
  if (path.empty() || path.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int count = static_cast<int>(path.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, path.data(), count, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  const int written = MultiByteToWideChar(CP_ACP, 0, path.data(), count, wide.data(), units);
  wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return wide;
}

PathSpelling SpellWidePath(const std::wstring& path) {
  PathSpellingCalls calls;
  calls.toCodePage = CodePageText;
  calls.shortNameOf = [](std::u16string_view longName) {
    const std::wstring wide(Units(longName), longName.size());
    const std::wstring shortPath = PathCall(wide, GetShortPathNameW);
    // A volume without short names answers the long name itself.
    return shortPath == wide ? std::u16string() : FromWide(shortPath);
  };
  calls.shownText = ShownText;
  return SpellPath(FromWide(LongPathOf(path)), calls);
}

}  // namespace tes::win32
