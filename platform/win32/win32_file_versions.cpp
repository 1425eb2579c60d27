// The version resource of a file on Windows, read through the system's
// version library (which maps the file as data).
#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_versions.h"

namespace tes {
namespace {

class Win32FileVersions final : public FileVersions {
 public:
  std::optional<std::string> VersionOf(const std::string& path) override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return std::nullopt;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
      return std::nullopt;
    }
    VS_FIXEDFILEINFO fixed;
    CopyMemory(&fixed, value, sizeof fixed);
    if (fixed.dwSignature != 0xFEEF04BD) return std::nullopt;
    return std::to_string(HIWORD(fixed.dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed.dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed.dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed.dwFileVersionLS));
  }
};

}  // namespace

FileVersions& DefaultFileVersions() {
  static Win32FileVersions versions;
  return versions;
}

}  // namespace tes
