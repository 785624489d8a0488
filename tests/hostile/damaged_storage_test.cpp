// Damaged tables through the engine's own face, as the pages use it: every kind of damage that
// `pdxtool check` finds (table_damage.h) against every walk, search and change of the storage.
// Each must end, in a forked child within a time limit, either with its result or with
// DatabaseError; one that crosses the damage (a loop, a link outside the file, a free list that
// names a block in use) must end in DatabaseError, not in a result that leaves records out or
// overwrites them. Also writes the storage fuzzer's seeds (TESSARO_WRITE_FUZZ_SEEDS=folder:
// paradox/fuzz/corpus-storage was made so).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "paradox/fuzz/fuzz_storage.h"
#include "paradox/read/table_folder.h"
#include "paradox/storage.h"
#include "paradox/write/change_set.h"
#include "paradox/write/table_writer.h"
#include "tests/hostile/table_damage.h"
#include "tests/support/temporary_folder.h"

namespace tessaro_test {
namespace {

namespace fs = std::filesystem;
using namespace tessaro;
using namespace tessaro::paradox;

enum class Ending { Result, DatabaseError, OtherError, Crash, Hang };

const char* ending_text(Ending ending) {
  switch (ending) {
    case Ending::Result: return "a result";
    case Ending::DatabaseError: return "DatabaseError";
    case Ending::OtherError: return "another error";
    case Ending::Crash: return "a crash";
    case Ending::Hang: return "no end within 20 s";
  }
  return "?";
}

// Runs `action` in a child process: how it ended.
Ending run_bounded(const std::function<void()>& action) {
  const pid_t child = ::fork();
  if (child == 0) {
    int code = 0;
    try {
      action();
    } catch (const DatabaseError&) {
      code = 3;
    } catch (...) {
      code = 4;
    }
    ::_exit(code);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return Ending::Hang;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WIFEXITED(status)) return Ending::Crash;
  switch (WEXITSTATUS(status)) {
    case 0: return Ending::Result;
    case 3: return Ending::DatabaseError;
    case 4: return Ending::OtherError;
  }
  return Ending::Crash;
}

TableDef people(bool keyed) {
  TableDef def;
  def.fields = {{"LftNr", FieldType::Long, 0},
                {"Name", FieldType::Alpha, 20},
                {"Ort", FieldType::Alpha, 16},
                {"Notiz", FieldType::Memo, 20}};
  def.key_field_count = keyed ? 1 : 0;
  def.block_size_kb = 1;
  if (keyed) def.indexes = {IndexDef{"IOrt", {"Ort"}, false}};
  return def;
}

std::vector<Record> people_records() {
  std::vector<Record> records;
  for (int i = 1; i <= 40; ++i) {
    const std::string note = i % 3 == 0 ? "Notiz " + std::string(40, static_cast<char>('a' + i % 26)) : "";
    records.push_back({std::int64_t{i}, "Name " + std::to_string(i), "Ort " + std::to_string(i % 7),
                       note.empty() ? Value{} : Value{note}});
  }
  return records;
}

// What the pages do with a table.
struct Operation {
  std::string name;
  std::function<void(StoredTable&)> run;
};

std::vector<Operation> operations() {
  const auto walk = [](StoredTable& table, std::string_view index, bool forward) {
    auto cursor = table.cursor(index);
    if (forward) {
      for (bool on = cursor->first(); on; on = cursor->next()) cursor->record();
    } else {
      for (bool on = cursor->last(); on; on = cursor->prior()) cursor->record();
    }
  };
  const auto record = [](std::int64_t number) {
    return Record{number, std::string("Neu"), std::string("Ort 3"), Value{}};
  };
  return {
      {"walk forward", [=](StoredTable& t) { walk(t, "", true); }},
      {"walk backward", [=](StoredTable& t) { walk(t, "", false); }},
      {"walk by index",
       [=](StoredTable& t) {
         if (!t.definition().indexes.empty()) walk(t, "IOrt", true);
       }},
      {"find key",
       [](StoredTable& t) {
         auto cursor = t.cursor("");
         if (t.definition().key_field_count > 0) {
           const std::vector<Value> key = {std::int64_t{33}};
           cursor->seek(key, SeekMode::Exact);
         }
       }},
      {"insert", [=](StoredTable& t) { t.insert(record(20000), ""); }},
      {"insert at the end",
       [=](StoredTable& t) {
         for (std::int64_t n = 30000; n < 30040; ++n) t.insert(record(n), "");
       }},
      {"edit",
       [=](StoredTable& t) {
         auto cursor = t.cursor("");
         if (cursor->first() && cursor->next()) t.update(*cursor, record(15000), "");
       }},
      {"remove",
       [](StoredTable& t) {
         auto cursor = t.cursor("");
         for (int i = 0; i < 3 && cursor->first(); ++i) cursor = t.remove(*cursor, "");
       }},
      // The cursor's next place in an unkeyed table is counted along the chain from its start.
      {"remove the last",
       [](StoredTable& t) {
         auto cursor = t.cursor("");
         if (cursor->last()) t.remove(*cursor, "");
       }},
  };
}

// The files of a table made by the storage, as bytes by extension.
std::map<std::string, std::vector<std::uint8_t>> files_of(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().extension().string().substr(1)] =
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

class DamagedStorage : public ::testing::Test {
 protected:
  // A fresh table in a folder of its own, damaged (every damage of `kinds`, in order).
  fs::path make(const std::string& name, bool keyed, const std::vector<DamageKind>& kinds, bool& applies) {
    const fs::path folder = root_ / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    make_paradox_storage()->create(folder.string(), "FUZZ.DB", people(keyed), people_records());
    applies = true;
    for (const DamageKind kind : kinds) applies = applies && damage_table(folder / "FUZZ.DB", kind);
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".lck") fs::remove(entry.path());
    }
    return folder;
  }

  tessaro_test::TemporaryFolder temporary_{"damaged-storage"};
  fs::path root_ = temporary_.path();
};

struct DamageCase {
  std::string name;
  std::vector<DamageKind> kinds;
};

// Every damage alone, and a loop in a chain that no index leads around.
std::vector<DamageCase> damage_cases() {
  std::vector<DamageCase> cases;
  for (const DamageInfo& damage : damage_kinds()) cases.push_back({damage.name, {damage.kind}});
  cases.push_back({"px-missing+chain-loop", {DamageKind::IndexMissing, DamageKind::ChainLoop}});
  return cases;
}

// What must be refused as corruption (DatabaseError), not answered as if the table were whole:
// a walk, search or change that crosses the damage.
bool must_refuse(const std::string& damage, const std::string& operation, bool keyed) {
  static const std::map<std::string, std::vector<std::string>> kRefused = {
      {"chain-loop", {"walk forward", "walk by index", "insert at the end"}},
      {"link-outside", {"walk forward"}},
      {"impossible-fill", {"walk forward"}},
      {"prior-loop", {"walk backward"}},
      {"px-loop", {"find key", "insert", "insert at the end", "edit", "remove"}},
      {"px-loop-past-empty", {"remove"}},
      {"free-list-in-use", {"insert at the end"}},
      {"free-list-loop", {"insert at the end"}},
      {"px-missing+chain-loop", {"find key", "insert at the end"}},
      {"negative-fill", {"walk forward", "walk backward", "walk by index"}},
      {"px-out-of-order", {"find key", "insert", "insert at the end", "edit", "remove"}},
      {"px-zeroed-entry", {"find key", "insert", "insert at the end", "edit", "remove"}},
  };
  const auto it = kRefused.find(damage);
  if (it == kRefused.end()) return false;
  if (!keyed && (operation == "walk by index" || operation == "find key")) return false;
  return std::find(it->second.begin(), it->second.end(), operation) != it->second.end();
}

TEST_F(DamagedStorage, EveryWalkSearchAndChangeEnds) {
  const char* seeds = std::getenv("TESSARO_WRITE_FUZZ_SEEDS");
  for (const bool keyed : {true, false}) {
    for (const DamageCase& damage : damage_cases()) {
      bool applies = false;
      const std::string name = std::string(keyed ? "keyed-" : "unkeyed-") + damage.name;
      const fs::path pristine = make(name, keyed, damage.kinds, applies);
      if (!applies) continue;
      if (seeds != nullptr) {
        const auto files = files_of(pristine);
        const auto part = [&](const char* ext) {
          return files.contains(ext) ? files.at(ext) : std::vector<std::uint8_t>{};
        };
        const auto input =
            storage_fuzz_input({part("DB"), part("PX"), part("XG0"), part("YG0"), part("MB")}, {0, 1, 2, 3, 0});
        std::ofstream(fs::path(seeds) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
      }
      for (const Operation& operation : operations()) {
        SCOPED_TRACE(name + ": " + operation.name);
        const fs::path folder = root_ / "run";
        fs::remove_all(folder);
        fs::copy(pristine, folder);
        const Ending ending = run_bounded([&] {
          const auto table = make_paradox_storage()->open(folder.string(), "FUZZ.DB", {});
          operation.run(*table);
        });
        if (must_refuse(damage.name, operation.name, keyed)) {
          EXPECT_EQ(ending, Ending::DatabaseError) << ending_text(ending);
        } else {
          EXPECT_TRUE(ending == Ending::Result || ending == Ending::DatabaseError) << ending_text(ending);
        }
      }
    }
  }
}

// A change that a damaged .PX would send to the wrong block is refused before it writes anything:
// the files stay as they were (the refusal after the write, when its record is looked for, would
// leave a record where no search finds it).
TEST_F(DamagedStorage, ChangesRefusedBeforeTheyWrite) {
  const auto table_bytes = [](const fs::path& folder) {
    auto files = files_of(folder);
    std::erase_if(files, [](const auto& file) { return file.first == "lck" || file.first == "TJR"; });
    return files;
  };
  for (const DamageKind kind : {DamageKind::IndexOutOfOrder, DamageKind::IndexZeroedEntry}) {
    bool applies = false;
    const fs::path pristine = make(std::string("refused-") + damage_info(kind).name, true, {kind}, applies);
    ASSERT_TRUE(applies);
    const auto before = table_bytes(pristine);
    for (const Operation& operation : operations()) {
      if (operation.name != "insert" && operation.name != "edit" && operation.name != "remove") continue;
      SCOPED_TRACE(damage_info(kind).name + ": " + operation.name);
      const fs::path folder = root_ / "run";
      fs::remove_all(folder);
      fs::copy(pristine, folder);
      const Ending ending = run_bounded([&] {
        const auto table = make_paradox_storage()->open(folder.string(), "FUZZ.DB", {});
        operation.run(*table);
      });
      EXPECT_EQ(ending, Ending::DatabaseError) << ending_text(ending);
      EXPECT_TRUE(table_bytes(folder) == before) << "the refused change wrote into the table";
    }
  }
}

// The writer's own walks along a chain, below the storage: finding a record of an unkeyed table
// without knowing its place walks the whole chain, record by record.
TEST_F(DamagedStorage, WriterWalksRefuseALoop) {
  bool applies = false;
  const fs::path folder = make("writer-walk", false, {DamageKind::ChainLoop}, applies);
  ASSERT_TRUE(applies);
  const Ending ending = run_bounded([&] {
    ChangeSet change(*paradox::posix_file_system(), folder);
    TableWriter writer(change, locate_beside(*paradox::posix_file_system(), folder / "FUZZ.DB"), {});
    const std::vector<std::uint8_t> absent(static_cast<std::size_t>(writer.record_size()), 0x55);
    writer.find(absent, std::nullopt);
  });
  EXPECT_EQ(ending, Ending::DatabaseError) << ending_text(ending);
}

}  // namespace
}  // namespace tessaro_test
