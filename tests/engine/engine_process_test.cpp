// The Paradox engine shared by processes: concurrent writers lose nothing and readers see whole
// records; concurrent address saves of the real agendo never hand out a number twice; writers
// killed at random instants leave every table whole, each change either done or not.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "common/errors.h"
#include "paradox/table_facts.h"
#include "paradox/txn/journal.h"
#include "agendo/table/storage.h"
#include "tests/engine/engine_records.h"
#include "tests/support/cgi_run.h"
#include "tests/support/office.h"
#include "tests/support/program_run.h"
#include "tests/support/table_records.h"
#include "tests/support/temporary_folder.h"

// Runs writers as real processes against shared tables and compares what is left on disk with what
// the writers logged as done. The stress test replays the logs of eight workers, while the crash
// test keeps a model that carries over from one killed writer to the next. Two further tests run
// the agendo program on a demo office, one with parallel saves and one with a client that does not
// read its answer. Table files are checked for structural problems after the writing tests,
// through the same helper.
extern char** environ;

namespace tessaro::agendo::engine_test {
namespace {

namespace fs = std::filesystem;
using table::Record;
using table::Value;

// Where the tables go: $TESSARO_ENGINE_TEST_DIR, else /dev/shm (the changes' syncs cost nothing
// there, and a killed process loses nothing a disk would keep), else the temp folder.
fs::path scratch_base() {
  if (const char* chosen = std::getenv("TESSARO_ENGINE_TEST_DIR")) return chosen;
  return tessaro_test::memory_backed_folder();
}

tessaro_test::TemporaryFolder scratch(const std::string& name) {
  return tessaro_test::TemporaryFolder("engine_" + name, scratch_base());
}

// Starts args[0] without a search of PATH and returns its process id, or -1 on failure. The
// pointers borrow the strings in args, and the list has to end with a null pointer.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the lines from index from_line on, so a caller that noted the earlier line count gets
// only what was appended since. A file that does not exist yet gives an empty list, which the
// crash test relies on while it waits.
std::vector<std::string> lines_of(const fs::path& file, std::size_t from_line = 0) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t n = 0; std::getline(in, line); ++n) {
    if (n >= from_line) lines.push_back(line);
  }
  return lines;
}

std::map<std::int64_t, Record> all_records(table::StoredTable& stored) {
  std::map<std::int64_t, Record> out;
  for (Record& record : tessaro_test::records_in(stored)) {
    // The key is taken out before the record is moved into the map, because the moved-from record
    // can no longer be read.
    const auto key = std::get<std::int64_t>(record[0]);
    out[key] = std::move(record);
  }
  return out;
}

// An empty string means the check passed. Comparing with "" therefore prints the problems
// themselves when a test fails.
std::string problems(const fs::path& table) {
  const auto report = paradox::check_table(table, {});
  std::string text;
  for (const auto& problem : report.problems) text += problem + "\n";
  return text;
}

TEST(EngineProcesses, ConcurrentWritersLoseNothing) {
  constexpr int kWorkers = 8;
  constexpr int kChanges = 200;
  const tessaro_test::TemporaryFolder folder = scratch("stress");
  const fs::path& dir = folder.path();
  fs::create_directories(dir / "control");
  auto storage = table::make_paradox_storage();
  std::vector<Record> initial;
  // The initial keys stay clear of the workers' keys. Worker 2 starts at 200001 and makes at most
  // 200 inserts, so it ends by 200200, between the initial keys 200000 and 201000.
  for (std::int64_t key = 1; key <= 300; ++key) initial.push_back(record_for(key * 1000, 0, 0));
  storage->create(dir.string(), "STRESS.DB", engine_table(), initial);

  std::vector<pid_t> workers;
  for (int w = 1; w <= kWorkers; ++w) {
    workers.push_back(spawn({ENGINE_DRIVER, "stress", dir.string(), std::to_string(w), std::to_string(kChanges),
                             (dir / ("worker" + std::to_string(w) + ".log")).string()}));
    ASSERT_GT(workers.back(), 0);
  }
  // Meanwhile this process reads: every record it sees is whole and in key order.
  table::OpenOptions options;
  options.control_folder = dir / "control";
  auto reader = storage->open(dir.string(), "STRESS.DB", options);
  int scans = 0;
  for (bool running = true; running; ++scans) {
    std::int64_t previous = -1;
    auto cursor = reader->cursor("");
    for (bool ok = cursor->first(); ok; ok = cursor->next()) {
      const Record& record = cursor->record();
      const auto key = std::get<std::int64_t>(record[0]);
      // Strictly greater, so a record met twice in one scan fails as well as one out of order.
      ASSERT_GT(key, previous);
      previous = key;
      // The expected record is rebuilt from the key, worker and version this record itself
      // carries, so the reader needs no knowledge of how far the workers have got.
      ASSERT_EQ(record, record_for(key, static_cast<int>(std::get<std::int64_t>(record[2])),
                                   static_cast<int>(std::get<std::int64_t>(record[1]))));
    }
    running = false;
    // waitpid with WNOHANG gives 0 for a worker still running, its id when it is reaped here, and
    // -1 on later rounds. The |= does not short-circuit, so each worker is polled after each scan,
    // and at least one scan takes place.
    for (const pid_t pid : workers) running |= ::waitpid(pid, nullptr, WNOHANG) == 0;
  }
  for (const pid_t pid : workers) wait_for(pid);  // reaped above or now; exit codes come from the logs
  std::map<std::int64_t, Record> expected;
  for (const auto& record : initial) expected[std::get<std::int64_t>(record[0])] = record;
  std::size_t acknowledged = 0;
  for (int w = 1; w <= kWorkers; ++w) {
    // The logs can be replayed one worker after another, although the changes overlapped in time,
    // because each worker changes only keys it inserted itself. Within one log the order of lines
    // matters: an edit replaces the insert before it, and a delete ends the key.
    for (const auto& line : lines_of(dir / ("worker" + std::to_string(w) + ".log"))) {
      std::istringstream in(line);
      std::string ack, op;
      std::int64_t key = 0;
      int version = 0;
      in >> ack >> op >> key >> version;
      ++acknowledged;
      if (op == "D") expected.erase(key);
      else expected[key] = record_for(key, version, w);
    }
  }
  // A change refused with TableLocked is not logged, so some may be missing: of 1600 attempts more
  // than 1440 have to be acknowledged.
  EXPECT_GT(acknowledged, static_cast<std::size_t>(kWorkers * kChanges * 9 / 10));
  const auto stored = all_records(*storage->open(dir.string(), "STRESS.DB", {}));
  EXPECT_EQ(stored.size(), expected.size());
  for (const auto& [key, record] : expected) {
    const auto it = stored.find(key);
    ASSERT_NE(it, stored.end()) << "acknowledged record " << key << " is missing";
    EXPECT_EQ(it->second, record);
  }
  EXPECT_EQ(problems(dir / "STRESS.DB"), "");
  std::cout << "[ figures  ] " << acknowledged << " acknowledged changes, " << scans << " scans while writing\n";
}

// engine_driver crash-server: starts the crash writers by fork, one at a time.
class WriterServer {
 public:
  // One pipe becomes the server's standard input, the other its standard output. The child has to
  // close its copy of to_server[1]: while it held that write end, its own reading of seeds would
  // never reach end of input.
  WriterServer(const fs::path& dir, const fs::path& log) {
    int to_server[2], from_server[2];
    if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_server[0], 0);
      ::dup2(from_server[1], 1);
      ::close(to_server[1]);
      ::close(from_server[0]);
      ::execl(ENGINE_DRIVER, ENGINE_DRIVER, "crash-server", dir.c_str(), log.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(to_server[0]);
    ::close(from_server[1]);
    in_ = ::fdopen(to_server[1], "w");
    out_ = ::fdopen(from_server[0], "r");
  }
  // Closing in_ comes first, since end of input is what ends the server's loop. Waiting for the
  // process before that would block for good.
  ~WriterServer() {
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  WriterServer(const WriterServer&) = delete;
  WriterServer& operator=(const WriterServer&) = delete;
  // Sends one seed and returns the id of the writer forked for it, or -1. The flush is needed
  // because the server waits for the line while this side waits for the reply. The writer is the
  // server's child, so this process can kill it but not wait for it; wait_done does that through
  // the server.
  pid_t start(int seed) {
    std::fprintf(in_, "%d\n", seed);
    std::fflush(in_);
    int pid = -1;
    return std::fscanf(out_, "%d", &pid) == 1 ? pid : -1;
  }
  // Blocks until the server has reaped the writer, then returns the signal that ended it, or -1 if
  // it exited by itself or the server is gone. The leading space in the format skips the newline
  // left after the process id. Call it once after each start, or the replies get out of step.
  int wait_done() {
    int signal = -1;
    return std::fscanf(out_, " done %d", &signal) == 1 ? signal : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

TEST(EngineProcesses, KilledWritersLeaveWholeTables) {
  // TESSARO_CRASH_RUNS: more runs for a longer, recorded run.
  const int kRuns = std::getenv("TESSARO_CRASH_RUNS") != nullptr ? std::atoi(std::getenv("TESSARO_CRASH_RUNS")) : 200;
  const tessaro_test::TemporaryFolder folder = scratch("crash");
  const fs::path& dir = folder.path();
  {
    auto storage = table::make_paradox_storage();
    std::vector<Record> initial;
    // Every twelfth key gives 250 records in the range 0 to 2999 from which the writer draws its
    // keys, so it finds both free keys to insert and taken ones to change.
    for (std::int64_t key = 0; key < 3000; key += 12) initial.push_back(record_for(key, 0, 0));
    storage->create(dir.string(), "CRASH.DB", engine_table(), initial);
  }
  std::map<std::int64_t, int> model;
  for (std::int64_t key = 0; key < 3000; key += 12) model[key] = 0;
  const fs::path log = dir / "crash.log";
  std::mt19937 random(20261215);
  int hot_journals = 0;
  std::size_t changes = 0;
  WriterServer server(dir, log);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // All runs append to the same log, so the line count before the start separates this run's
    // lines from the earlier ones.
    const std::size_t first_line = lines_of(log).size();
    const pid_t writer = server.start(run);
    ASSERT_GT(writer, 0);
    // Once it is writing, kill it at a random instant.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The writer's first line is "S", logged once it has opened and read the table. The kill
    // therefore falls after its start-up, at some point of the change loop.
    while (lines_of(log, first_line).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A delay from 0 to just under 80 milliseconds, from a generator with a fixed seed.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 80000));
    ::kill(writer, SIGKILL);
    // The reply comes only after the writer has been reaped, so it no longer runs when the table
    // is opened below. Any other value means that it ended by itself, for instance through an
    // exception.
    ASSERT_EQ(server.wait_done(), SIGKILL);

    // This has to be asked before the table is opened, since opening it rolls the journal back.
    if (paradox::journal_is_hot(*paradox::posix_file_system(), paradox::journal_path_for(dir / "CRASH.DB")))
      ++hot_journals;
    auto storage = table::make_paradox_storage();
    const auto stored = all_records(*storage->open(dir.string(), "CRASH.DB", {}));  // rolls back
    ASSERT_EQ(problems(dir / "CRASH.DB"), "");
    std::map<std::int64_t, int> actual;
    for (const auto& [key, record] : stored) {
      const int version = static_cast<int>(std::get<std::int64_t>(record[2]));
      ASSERT_EQ(record, record_for(key, version, 0)) << "record " << key << " is torn";
      actual[key] = version;
    }
    // Acknowledged changes are there; the one in progress is wholly there or wholly absent.
    std::optional<std::map<std::int64_t, int>> after_pending;
    // "B" prepares the state after the change, and "A" makes it the model. With 12 at version 0,
    // "B E 12 1" prepares version 1; if "A" follows, only version 1 is accepted, and if the log
    // ends there, either version is. The "S" line matches neither branch.
    for (const auto& line : lines_of(log, first_line)) {
      std::istringstream in(line);
      std::string tag, op;
      std::int64_t key = 0, other = 0;
      in >> tag >> op >> key >> other;
      if (tag == "A" && after_pending) {
        model = *after_pending;
        after_pending.reset();
        ++changes;
      } else if (tag == "B") {
        auto next = model;
        if (op == "I") next[key] = 0;
        if (op == "E") next[key] = static_cast<int>(other);
        if (op == "D") next.erase(key);
        if (op == "M") {
          // A move keeps the version under the new key. It has to be copied before the old key is
          // erased.
          next[other] = next[key];
          next.erase(key);
        }
        after_pending = next;
      }
    }
    if (after_pending) {
      ASSERT_TRUE(actual == model || actual == *after_pending) << "a change was cut in half";
      // Whichever outcome the table shows becomes the starting point for the next run, whose
      // writer also reads its state from the table.
      model = actual;
    } else {
      ASSERT_EQ(actual, model);
    }
  }
  std::cout << "[ figures  ] " << kRuns << " kills, " << hot_journals << " hot journals rolled back, " << changes
            << " acknowledged changes\n";
  // At least one kill has to land inside a change, or the run would have shown nothing about
  // rolling back.
  EXPECT_GT(hot_journals, 0);
}

// The real agendo, as the web server runs it, on a demo office.
class AddressSaves : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment(const std::string& path, std::string_view body) const {
    return tessaro_test::cgi_post_environment(office_.settings(), path, body);
  }

  tessaro_test::ProgramRun save(const std::string& body) const {
    return office_.run(environment("/aendern", body), body, std::chrono::minutes(5));
  }

  // Members are initialised in the order they are declared, so office_ has to stay ahead of the
  // two paths taken from it.
  const tessaro_test::Office office_{"engine_saves", tessaro_test::OfficeData::DemoCopy, scratch_base()};
  const fs::path data_ = office_.data();
  const fs::path scripts_ = office_.scripts();
};

TEST_F(AddressSaves, ConcurrentSavesNeverShareNumbers) {
  constexpr int kSaves = 8;
  // Sized up front, so each thread assigns to its own element and no lock is needed.
  std::vector<tessaro_test::ProgramRun> runs(kSaves);
  {
    // The jthreads join when this block ends, so every answer is complete before the results are
    // read.
    std::vector<std::jthread> clients;
    for (int i = 0; i < kSaves; ++i) {
      // The index is captured by value, because the loop moves on while the thread runs.
      clients.emplace_back([&, i] {
        runs[i] = save("Benutzer=DEMO&Password=GAST&Anfrage=Speichern&LftNr=0&KundenNr=0&Kunde=ON&Name=Parallel" +
                       std::to_string(i) + "&Vorname=Probe");
      });
    }
  }
  for (const auto& run : runs) {
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(tessaro_test::parse_cgi_answer(run.output).status, 200) << run.output.substr(0, 400);
  }
  auto storage = table::make_paradox_storage();
  auto addresses = storage->open(data_.string(), "Adressen.db", {});
  const auto& def = addresses->definition();
  const auto field = [&](std::string_view name) {
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
      if (def.fields[i].name == name) return i;
    }
    throw DatabaseError("no field " + std::string(name));
  };
  std::map<std::string, int> saved;
  std::set<std::int64_t> new_numbers;
  // A multiset keeps duplicates so that they can be counted below; null and zero numbers are left
  // out, so any number of records may lack one. The check covers the whole table, not just the new
  // addresses.
  std::multiset<std::int64_t> customer_numbers;
  auto cursor = addresses->cursor("");
  for (bool ok = cursor->first(); ok; ok = cursor->next()) {
    const Record& record = cursor->record();
    const auto customer = record[field("KundenNr")];
    if (const auto* number = std::get_if<std::int64_t>(&customer); number && *number != 0)
      customer_numbers.insert(*number);
    if (const auto* name = std::get_if<std::string>(&record[field("Name")]); name && name->starts_with("Parallel")) {
      ++saved[*name];
      new_numbers.insert(std::get<std::int64_t>(record[field("LftNr")]));
    }
  }
  EXPECT_EQ(saved.size(), static_cast<std::size_t>(kSaves));
  for (const auto& [name, count] : saved) EXPECT_EQ(count, 1) << name;
  for (const auto number : customer_numbers) EXPECT_EQ(customer_numbers.count(number), 1u) << "customer " << number;
  // One journal row per new address, counter 1.
  auto journal = storage->open(data_.string(), "Webline.db", {});
  std::map<std::int64_t, int> rows;
  auto row = journal->cursor("");
  for (bool ok = row->first(); ok; ok = row->next()) {
    const Record& record = row->record();
    const auto lft = std::get<std::int64_t>(record[1]);
    if (new_numbers.count(lft) != 0) ++rows[lft];
  }
  // This also catches a shared LftNr. If two of the eight saves got the same one, new_numbers
  // would hold seven values, and rows could not reach eight.
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kSaves));
  EXPECT_EQ(problems(data_ / "Adressen.db"), "");
  EXPECT_EQ(problems(data_ / "Webline.db"), "");
}

// agendo keeps the shared locks of the tables it read until its storage goes, which is before it
// writes the answer: a client that reads the answer slowly keeps no one from changing a table.
TEST_F(AddressSaves, ASlowClientHoldsNoLock) {
  const std::string body = "Benutzer=DEMO&Password=GAST&Anfrage=Adressen";
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment("/tessaro", body)) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers are taken in a second loop, once entries has stopped growing, because growth
  // could move the strings they point into.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = AGENDO_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  int in[2], out[2];
  // With O_CLOEXEC the program keeps only the copies made by dup2 as descriptors 0 and 1.
  // Otherwise it would hold the write end of its own input and never see that end.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const int pipe_size = ::fcntl(out[1], F_SETPIPE_SZ, 4096);  // far less than the list
  ASSERT_GT(pipe_size, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (::chdir(scripts_.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ASSERT_EQ(::write(in[1], body.data(), body.size()), static_cast<ssize_t>(body.size()));
  ::close(in[1]);
  // The first bytes of the answer: from now on agendo waits for the client.
  int queued = 0;
  // FIONREAD reports the waiting bytes without taking them, so the pipe is not drained. The loop
  // gives up after 3000 rounds of 10 milliseconds, about 30 seconds.
  for (int i = 0; i < 3000 && queued == 0; ++i) {
    ASSERT_EQ(::ioctl(out[0], FIONREAD, &queued), 0);
    if (queued == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(queued, 0);
  {
    const std::string folder = data_.string();
    const table::TableRef addresses{folder, "Adressen.db"};
    // The child is still in the middle of its answer here, so a shared lock it had kept would
    // stand in the way of this write lock.
    EXPECT_NO_THROW(table::make_paradox_storage()->lock_for_writing({&addresses, 1}, {}));
  }
  std::string answer;
  char buffer[65536];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  EXPECT_EQ(wait_for(child), 0);
  // Shows that the lock was tried while the child was still writing. With a pipe of 4096 bytes the
  // answer has to exceed 16384, and nothing had been read from it by then, so most of it could not
  // yet have been written.
  EXPECT_GT(answer.size(), static_cast<std::size_t>(pipe_size) * 4);
  EXPECT_EQ(tessaro_test::parse_cgi_answer(answer).status, 200);
}

}  // namespace
}  // namespace tessaro::agendo::engine_test
