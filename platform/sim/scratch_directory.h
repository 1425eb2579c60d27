// A fresh empty host directory for one test, removed with everything in it
// when the object goes. Host paths: "/tmp/..." natively, "C:\...\Temp\..." in
// the Windows build.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace tes::sim {

class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix = "tes_") {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      path_ = base / (prefix + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string Path() const { return path_.string(); }
  // Host path of a file in the directory ("a/b" names a file in subfolder a).
  std::string HostPath(const std::string& relative) const {
    return (path_ / std::filesystem::path(relative).make_preferred()).string();
  }
  void Put(const std::string& relative, const std::string& bytes) const {
    std::ofstream(HostPath(relative), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& relative) const {
    std::ifstream in(HostPath(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Has(const std::string& relative) const {
    return std::filesystem::exists(HostPath(relative));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tes::sim
