// In-place writes of the Paradox engine: time and bytes written per insert into the address table
// (primary key, two secondary indexes, a memo) at 2,000 and at 20,000 rows, next to a plain write
// and sync of one block on the same file system.
//   inplace_bench [FOLDER] [INSERTS]     (FOLDER: on the disk to measure; default the temp folder)
// Bytes written are what the process handed to write calls (/proc/self/io "wchar"): the table's
// files, the journal and the lock file's change counter.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "office/office_tables.h"
#include "agendo/table/storage.h"

namespace {

namespace fs = std::filesystem;
using tessaro::agendo::table::Record;
using tessaro::agendo::table::Value;
using Clock = std::chrono::steady_clock;

std::uint64_t bytes_written_so_far() {
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "wchar:") return value;
  }
  return 0;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Record address(std::int64_t number) {
  Record record(tessaro::office::addresses_table().fields.size());
  record[0] = number;
  record[1] = Value{number % 3 == 0 ? number : std::int64_t{0}};
  record[2] = true;
  record[4] = "Name " + std::to_string(number);
  record[5] = std::string("Vorname");
  record[6] = "Straße " + std::to_string(number % 200);
  record[10] = std::string("Stadt");
  record[17] = "mail" + std::to_string(number) + "@example.com";
  if (number % 5 == 0) record[23] = std::string(120, 'b');
  return record;
}

// One block written and synced in place, as a change at its smallest would.
void plain_block_writes(const fs::path& folder, int count) {
  const fs::path file = folder / "plain.bin";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::vector<unsigned char> block(2048, 0x5A);
  for (int i = 0; i < 64; ++i) (void)!::pwrite(fd, block.data(), block.size(), i * 2048);
  ::fsync(fd);
  for (const bool data_only : {false, true}) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      block[0] = static_cast<unsigned char>(i);
      (void)!::pwrite(fd, block.data(), block.size(), (i % 64) * 2048);
      if (data_only) ::fdatasync(fd);
      else ::fsync(fd);
    }
    std::printf("| plain write of one 2 KB block + %s | %.2f ms | 2,048 B |\n", data_only ? "fdatasync" : "fsync",
                ms_since(start) / count);
  }
  ::close(fd);
  fs::remove(file);
}

void inserts(const fs::path& folder, int rows, int count, bool at_end) {
  auto storage = tessaro::agendo::table::make_paradox_storage();
  const fs::path dir = folder / ("rows" + std::to_string(rows));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<Record> initial;
  // Every second number, so that there is room for inserts between them.
  for (int i = 1; i <= rows; ++i) initial.push_back(address(2 * i));
  storage->create(dir.string(), "Adressen.db", tessaro::office::addresses_table(), initial);
  auto table = storage->open(dir.string(), "Adressen.db", {});
  std::mt19937 random(1234);
  std::vector<std::int64_t> keys;
  for (int i = 0; i < count; ++i) {
    keys.push_back(at_end ? 2 * rows + 1 + i : 2 * static_cast<std::int64_t>(random() % rows) + 1);
  }
  table->insert(address(2 * rows + 1000000), "");  // the first change creates the journal file
  const std::uint64_t bytes_before = bytes_written_so_far();
  const auto start = Clock::now();
  for (const auto key : keys) {
    try {
      table->insert(address(key), "");
    } catch (const tessaro::KeyViolation&) {  // a random key drawn twice
    }
  }
  const double ms = ms_since(start) / count;
  const double bytes = static_cast<double>(bytes_written_so_far() - bytes_before) / count;
  std::printf("| insert at %s, %d rows | %.2f ms | %.0f B |\n", at_end ? "the end" : "a random key", rows, ms, bytes);
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "inplace_bench";
  const int count = argc > 2 ? std::atoi(argv[2]) : 200;
  fs::create_directories(folder);
  std::printf("| operation | time per operation | bytes written per operation |\n|---|---|---|\n");
  plain_block_writes(folder, count);
  for (const int rows : {2000, 20000}) {
    inserts(folder, rows, count, true);
    inserts(folder, rows, count, false);
  }
  plain_block_writes(folder, count);
  fs::remove_all(folder);
  return 0;
}
