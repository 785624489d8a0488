// A writer for the engine's multi-process tests, run as a separate process:
//   engine_driver stress DIR WORKER COUNT LOG   COUNT mixed appends, edits and deletes of the
//                                               worker's own records in DIR/STRESS.DB
//   engine_driver crash DIR SEED LOG            changes DIR/CRASH.DB in a loop until killed
//   engine_driver crash-server DIR LOG          for each SEED line on standard input: forks a
//                                               crash writer (it starts at once), prints its
//                                               process id, waits until it is killed, prints
//                                               "done SIGNAL".
// Each change is written to LOG as one line once the engine has acknowledged it ("A ..."); the
// crash writer also notes each change before it starts it ("B ..."), so that the test knows
// which change a kill may have cut short.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "common/errors.h"
#include "agendo/table/storage.h"
#include "tests/engine/engine_records.h"

namespace {

using namespace tessaro;
using namespace tessaro::agendo;
using namespace tessaro::agendo::table;
using tessaro::agendo::engine_test::record_for;

class Log {
 public:
  explicit Log(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (fd_ < 0) std::exit(3);
  }
  ~Log() { ::close(fd_); }
  // One line per write: lines of concurrent writers never mix, and a kill loses no written line.
  void line(const std::string& text) {
    const std::string out = text + "\n";
    if (::write(fd_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::exit(3);
  }

 private:
  int fd_;
};

std::unique_ptr<Cursor> find(StoredTable& table, std::int64_t key) {
  auto cursor = table.cursor("");
  if (!cursor->seek(std::vector<Value>{Value{key}}, SeekMode::Exact)) return nullptr;
  return cursor;
}

int stress(const std::string& dir, int worker, int count, const std::string& log_path) {
  auto storage = make_paradox_storage();
  OpenOptions options;
  options.control_folder = dir + "/control";
  auto table = storage->open(dir, "STRESS.DB", options);
  Log log(log_path);
  std::mt19937 random(static_cast<unsigned>(worker) * 7919u + 17u);
  std::map<std::int64_t, int> mine;  // key -> version
  std::int64_t next = static_cast<std::int64_t>(worker) * 100000;
  for (int i = 0; i < count; ++i) {
    const int choice = static_cast<int>(random() % 10);
    try {
      if (mine.empty() || choice < 5) {
        const std::int64_t key = ++next;
        table->insert(record_for(key, 0, worker), "");
        mine[key] = 0;
        log.line("A I " + std::to_string(key) + " 0");
      } else {
        auto it = mine.begin();
        std::advance(it, static_cast<long>(random() % mine.size()));
        const std::int64_t key = it->first;
        auto cursor = find(*table, key);
        if (!cursor) {
          std::fprintf(stderr, "worker %d: own record %lld is gone\n", worker, static_cast<long long>(key));
          return 2;
        }
        if (choice < 8) {
          const int version = it->second + 1;
          table->update(*cursor, record_for(key, version, worker), "");
          it->second = version;
          log.line("A E " + std::to_string(key) + " " + std::to_string(version));
        } else {
          table->remove(*cursor, "");
          mine.erase(it);
          log.line("A D " + std::to_string(key) + " 0");
        }
      }
    } catch (const TableLocked& error) {
      // Not acknowledged: the change was not made. Counted by the test from stderr.
      std::fprintf(stderr, "locked: %s\n", error.what());
    }
  }
  return 0;
}

int crash(const std::string& dir, unsigned seed, const std::string& log_path) {
  auto storage = make_paradox_storage();
  auto table = storage->open(dir, "CRASH.DB", {});
  Log log(log_path);
  std::map<std::int64_t, int> live;
  {
    auto cursor = table->cursor("");
    for (bool ok = cursor->first(); ok; ok = cursor->next()) {
      live[std::get<std::int64_t>(cursor->record()[0])] = static_cast<int>(std::get<std::int64_t>(cursor->record()[2]));
    }
  }
  log.line("S");
  std::mt19937 random(seed);
  for (;;) {
    const int choice = static_cast<int>(random() % 10);
    const std::int64_t key = static_cast<std::int64_t>(random() % 3000);
    const auto it = live.find(key);
    if (it == live.end()) {
      log.line("B I " + std::to_string(key) + " 0");
      table->insert(record_for(key, 0, 0), "");
      live[key] = 0;
      log.line("A");
    } else if (choice < 5) {
      const int version = it->second + 1;
      log.line("B E " + std::to_string(key) + " " + std::to_string(version));
      table->update(*find(*table, key), record_for(key, version, 0), "");
      it->second = version;
      log.line("A");
    } else if (choice < 7) {
      const std::int64_t to = (key + 1 + static_cast<std::int64_t>(random() % 50)) % 3000;
      if (live.count(to) != 0) continue;
      log.line("B M " + std::to_string(key) + " " + std::to_string(to));
      table->update(*find(*table, key), record_for(to, it->second, 0), "");
      live[to] = it->second;
      live.erase(key);
      log.line("A");
    } else {
      log.line("B D " + std::to_string(key) + " 0");
      table->remove(*find(*table, key), "");
      live.erase(key);
      log.line("A");
    }
  }
}

// Forked writers start in a moment; the test kills them and reads the table after each.
int crash_server(const std::string& dir, const std::string& log_path) {
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    const unsigned seed = static_cast<unsigned>(std::atoi(line));
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
      try {
        crash(dir, seed, log_path);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "engine_driver: %s\n", error.what());
      }
      ::_exit(1);
    }
    std::printf("%d\n", static_cast<int>(child));
    std::fflush(stdout);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::printf("done %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "stress" && argc == 6) return stress(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    if (mode == "crash" && argc == 5) return crash(argv[2], static_cast<unsigned>(std::atoi(argv[3])), argv[4]);
    if (mode == "crash-server" && argc == 4) return crash_server(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: engine_driver stress DIR WORKER COUNT LOG | crash DIR SEED LOG | crash-server DIR LOG\n");
    return 64;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "engine_driver: %s\n", error.what());
    return 1;
  }
}
