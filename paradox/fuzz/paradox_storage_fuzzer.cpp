// libFuzzer target for the storage as the pages use it: cursors in every order, searches, inserts,
// edits and removals over the files of one table made from the input (fuzz_storage.h). The files
// go to a folder of this process under /dev/shm (or the temporary folder).
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>

#include "paradox/fuzz/fuzz_storage.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path made = [] {
    std::error_code ignored;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : std::filesystem::temp_directory_path();
    const auto path = base / ("paradox-storage-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder(), ignored);
    });
    return path;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaro::paradox::fuzz_storage(data, size, folder());
  return 0;
}
