#pragma once
// Test support: a fresh folder under the system's temporary folder (or under `base`), made by
// mkdtemp (so two test programs running at the same time never share one), removed with its
// content at the end.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaro_test {

class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::string_view prefix = "tessaro-test",
                           const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Where tests that sync a lot keep their tables: /dev/shm when there is one (syncs cost nothing
// there), else the system's temporary folder.
inline std::filesystem::path memory_backed_folder() {
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace tessaro_test
