/*
 * Takes paths apart and asks the file service whether they exist. Both path scans advance by
 * CharLength, which consults the current lead-byte predicate, so the second byte of a double-byte
 * character is never compared with a separator. That predicate is shared by the whole process:
 * replacing it changes the result of every later call.
 */
#include "Shared/filesystem.h"

#include <cstddef>

#include "Shared/ownassert.h"
#include "platform/codepage.h"
#include "platform/services.h"

namespace tes {
namespace {

// Applies to the name and the extension separately; the extension's dot counts towards its 255.
constexpr std::size_t kMaxNamePartBytes = 255;

LeadBytePredicate& Predicate() {
  static LeadBytePredicate predicate = &SystemIsLeadByte;
  return predicate;
}

// Length in bytes of the character that starts at index (1 or 2).
std::size_t CharLength(const std::string& text, std::size_t index) {
  // A lead byte that ends the text counts as one byte, so a scan lands exactly on size() and never
  // passes it.
  return IsLeadByte(static_cast<unsigned char>(text[index])) && index + 1 < text.size() ? 2 : 1;
}

// The first at most kMaxNamePartBytes bytes, never ending inside a
// double-byte character.
std::string CutNamePart(const std::string& part) {
  std::size_t end = 0;
  while (end < part.size()) {
    const std::size_t next = end + CharLength(part, end);
    // With 254 single bytes and then a double-byte character, next is 256, so the cut falls at
    // 254.
    if (next > kMaxNamePartBytes) break;
    end = next;
  }
  return part.substr(0, end);
}

}  // namespace

LeadBytePredicate SetLeadBytePredicate(LeadBytePredicate predicate) {
  const LeadBytePredicate previous = Predicate();
  // The slot is never null, so IsLeadByte can call it without a test.
  Predicate() = predicate ? predicate : &SystemIsLeadByte;
  return previous;
}

bool IsLeadByte(unsigned char byte) { return Predicate()(byte); }

std::string PathDirectory(const std::string& path) {
  std::size_t lastBackslash = std::string::npos;
  std::size_t lastColon = std::string::npos;
  for (std::size_t i = 0; i < path.size(); i += CharLength(path, i)) {
    if (path[i] == '\\') lastBackslash = i;
    if (path[i] == ':') lastColon = i;
  }
  // A backslash wins even when a colon follows it: "C:\a:b" gives "C:\".
  const std::size_t found = lastBackslash != std::string::npos ? lastBackslash : lastColon;
  return found == std::string::npos ? std::string() : path.substr(0, found + 1);
}

std::string PathFileName(const std::string& path) {
  std::size_t start = 0;
  // Skips a drive prefix, unless the colon is the second byte of a double-byte character.
  if (path.size() >= 2 && path[1] == ':' && CharLength(path, 0) == 1) start = 2;
  std::size_t nameStart = start;
  std::size_t lastDot = std::string::npos;
  for (std::size_t i = start; i < path.size(); i += CharLength(path, i)) {
    if (path[i] == '\\' || path[i] == '/') nameStart = i + 1;
    if (path[i] == '.') lastDot = i;
  }
  // A dot before nameStart belongs to a directory, as in "C:\a.d\b". A dot at nameStart makes the
  // whole name an extension, as in ".cfg".
  const bool hasExtension = lastDot != std::string::npos && lastDot >= nameStart;
  const std::size_t nameEnd = hasExtension ? lastDot : path.size();
  const std::string name = path.substr(nameStart, nameEnd - nameStart);
  const std::string extension = hasExtension ? path.substr(lastDot) : std::string();
  return CutNamePart(name) + CutNamePart(extension);
}

bool FileExists(const char* path) {
  if (path == nullptr) {
    TES_REPORT_FAILED_CHECK();
    return false;
  }
  Files* files = CurrentServices().files;
  // Without a file service every path counts as missing.
  return files != nullptr && files->Exists(path);
}

}  // namespace tes
