/*
 * Turns a string of bytes into inserts, edits, key moves and deletes, and runs each on the engine
 * over a simulated disk and on a memory storage that serves as the oracle. Each step draws its
 * operation from the input and the oracle's keys, applies it to the engine, perhaps with a power
 * cut, then brings the oracle up to date and compares the records. After a cut the table is opened
 * anew and must show the operation wholly or not at all. The order in which the input is read
 * gives each byte its meaning, so a changed read makes a saved input play out differently.
 */
#include "tests/durability/writer_model.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "agendo/table/storage.h"
#include "common/errors.h"
#include "paradox/io/simulated_disk.h"
#include "paradox/storage.h"
#include "paradox/table_facts.h"
#include "tests/support/table_records.h"

namespace tessaro::durability_test {
namespace {

using paradox::CutMode;
using paradox::FieldType;
using paradox::PowerCut;
using paradox::Record;
using paradox::SeekMode;
using paradox::SimulatedDisk;
using paradox::StoredTable;
using paradox::TableDef;
using paradox::Value;
using tessaro_test::records_in;

const std::filesystem::path kFolder = "/modell";
constexpr std::size_t kOrdersEvery = 5;  // the index orders compared after every 5th operation
constexpr char kTable[] = "MODELL.DB";

// The input, read a little at a time; zeros once it is used up.
class Bytes {
 public:
  // Keeps a view of the input, not a copy; the caller's bytes must outlive it.
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
  bool empty() const { return at_ >= data_.size(); }
  std::uint8_t byte() { return at_ < data_.size() ? data_[at_++] : 0; }
  // Gives 0 to limit - 1: a value of 300 below 48 becomes 12. Two bytes are used even for a limit
  // of 0, so the position in the input does not depend on the limit.
  std::uint32_t below(std::uint32_t limit) {
    const std::uint32_t value = static_cast<std::uint32_t>(byte()) << 8 | byte();
    return limit == 0 ? 0 : value % limit;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

// The key fields must come first, because random_record() and keys_of() count on it. With 1 KB
// blocks a record of 104 bytes (4 + 60 + 8 + 24 + 8) fits nine times and one of 100 bytes ten
// times, so short inputs already fill blocks.
TableDef definition(ModelShape shape) {
  TableDef def;
  def.block_size_kb = 1;
  if (shape == ModelShape::WithMemos) {
    def.fields = {{"Nr", FieldType::Long, 0},
                  {"Name", FieldType::Alpha, 60},
                  {"Ort", FieldType::Alpha, 8},
                  {"Notiz", FieldType::Memo, 24},
                  {"Wert", FieldType::Number, 0}};
    def.key_field_count = 1;
    def.indexes = {{"IOrt", {"Ort"}, false}, {"IWert", {"Wert"}, false}};
  } else {
    def.fields = {{"Gruppe", FieldType::Alpha, 6},
                  {"Nr", FieldType::Short, 0},
                  {"Name", FieldType::Alpha, 80},
                  {"Ort", FieldType::Alpha, 8},
                  {"Tag", FieldType::Date, 0}};
    def.key_field_count = 2;
    def.indexes = {{"IOrt", {"Ort"}, false}};
  }
  return def;
}

// Texts of capitals and digits only: both storages order them the same way.
std::string text(Bytes& in, std::size_t length, char first) {
  // The first character is there in any case, so `length` must be at least 1. One input byte seeds
  // the whole text; steps of 7 pass through all 36 characters before repeating. Seed 0, length 4
  // and 'N' give "NHOV".
  std::string out(1, first);
  const std::uint8_t seed = in.byte();
  for (std::size_t i = 1; i < length; ++i) out += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[(seed + i * 7) % 36];
  return out;
}

// Few possible keys, 600 or 12 * 60 = 720, so that new keys also hit taken ones.
std::vector<Value> random_key(ModelShape shape, Bytes& in) {
  if (shape == ModelShape::WithMemos) return {Value{std::int64_t{1 + in.below(600)}}};
  return {Value{"G" + std::to_string(in.below(12))}, Value{std::int64_t{in.below(60)}}};
}

// Values follow the field order of definition(), starting with the key.
Record random_record(ModelShape shape, const std::vector<Value>& key, Bytes& in) {
  Record record(key.begin(), key.end());
  const std::size_t name_length = 1 + in.below(shape == ModelShape::WithMemos ? 60 : 80);
  record.push_back(text(in, name_length, 'N'));
  record.push_back("O" + std::to_string(in.below(10)));
  if (shape == ModelShape::WithMemos) {
    const std::uint8_t kind = in.byte() % 5;
    // Kind 0 means no memo. The others give 10 to 209, 300 to 499, 1900 to 2099 and 4500 to 4699
    // characters; the third range straddles 2048, beyond which a memo gets blocks of its own.
    static constexpr std::size_t kLengths[] = {0, 10, 300, 1900, 4500};
    const std::size_t length = kind == 0 ? 0 : kLengths[kind] + in.below(200);
    record.push_back(length == 0 ? Value{} : Value{text(in, length, 'M')});
    // Quarters are exact in a double, so equal values stay equal when compared. The dates below
    // are whole days for the same reason.
    record.push_back(Value{static_cast<double>(in.below(2000)) / 4});
  } else {
    record.push_back(Value{DateTime{40000.0 + in.below(3000)}});
  }
  return record;
}

std::vector<std::vector<Value>> keys_of(StoredTable& table, std::size_t key_fields) {
  std::vector<std::vector<Value>> keys;
  auto cursor = table.cursor("");
  for (bool on = cursor->first(); on; on = cursor->next()) {
    const Record& record = cursor->record();
    keys.emplace_back(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(key_fields));
  }
  return keys;
}

// Edit and MoveKey both end in update(); they differ in whether the new record keeps its key.
enum class Kind { Insert, Edit, MoveKey, Delete };

// For MoveKey, `key` is the old key and `record` carries the new one. A delete gets a record too,
// which apply() ignores.
struct Operation {
  Kind kind;
  std::vector<Value> key;  // the record it works on (edit, delete) or the new one's (insert)
  Record record;           // the new values (insert, edit, move)
};

enum class Outcome { Done, KeyViolation, NotFound };

// Runs the same code on the engine and on the oracle. A key violation becomes an outcome that can
// be compared, while a PowerCut passes through to step().
Outcome apply(StoredTable& table, const Operation& op) {
  try {
    if (op.kind == Kind::Insert) {
      table.insert(op.record, "");
      return Outcome::Done;
    }
    auto cursor = table.cursor("");
    if (!cursor->seek(op.key, SeekMode::Exact)) return Outcome::NotFound;
    if (op.kind == Kind::Delete) table.remove(*cursor, "");
    else table.update(*cursor, op.record, "");
    return Outcome::Done;
  } catch (const KeyViolation&) {
    return Outcome::KeyViolation;
  }
}

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::KeyViolation: return "key violation";
    case Outcome::NotFound: return "not found";
  }
  return "?";
}

// Holds the engine's table and the oracle side by side. Between two steps both contain the same
// records; once they do not, the report has a problem and run_writer_model() stops.
class Model {
 public:
  Model(ModelShape shape) : shape_(shape), def_(definition(shape)) {
    disk_->make_folders(kFolder);
    paradox::make_paradox_storage(disk_)->create(kFolder.string(), kTable, def_, {});
    oracle_storage_ = agendo::table::make_memory_storage();
    oracle_storage_->create(kFolder.string(), kTable, def_, {});
    oracle_ = oracle_storage_->open(kFolder.string(), kTable, {});
    reopen();
  }

  void step(Bytes& in, ModelReport& report) {
    const Operation op = next_operation(in);
    // Values 0 to 39 of 256 ask for a cut, about one operation in six. It falls after 0 to 47 disk
    // steps; an operation that needs fewer finishes normally and is compared like an uncut one.
    const std::uint8_t cut = in.byte();
    const bool cutting = cut < 40;
    if (cutting) disk_->cut_power_after(in.below(48));
    std::optional<Outcome> outcome;
    try {
      outcome = apply(*table_, op);
    } catch (const PowerCut&) {
    }
    disk_->forget_steps();
    ++report.operations;
    if (!outcome) {
      ++report.power_cuts;
      // The same byte also picks what survives the cut: of its 40 values, 14 keep everything, 13
      // lose what was not synced and 13 tear it.
      disk_->power_cut(cut % 3 == 0 ? CutMode::KeepEverything : cut % 3 == 1 ? CutMode::LoseUnsynced : CutMode::Torn);
      reopen();
      // The oracle has not seen the operation yet. If the recovered table equals it, the change
      // was rolled back; if not, the oracle makes the change too, and the second comparison must
      // then find no difference. A half-done change matches neither state.
      if (!same_as_oracle().empty()) {
        apply(*oracle_, op);  // the cut operation is allowed to be wholly there
        ++report.cut_operations_kept;
      }
      note(report, same_as_oracle(), "after a power cut in an operation and the recovery");
      note_check(report, "after a power cut");
      return;
    }
    const Outcome expected = apply(*oracle_, op);
    if (*outcome != expected) {
      report.problems.push_back(std::string("the engine says ") + outcome_name(*outcome) + ", the oracle " +
                                outcome_name(expected));
    }
    // The key order is compared each time, the index orders just now and then to save time. After
    // a power cut all orders are compared.
    note(report, same_as_oracle(report.operations % kOrdersEvery == 0), "after an operation");
  }

  void note_check(ModelReport& report, const std::string& when) {
    for (const auto& problem : paradox::check_table(kFolder / kTable, {}, *disk_).problems) {
      report.problems.push_back("check " + when + ": " + problem);
    }
  }

  std::size_t size() { return records_in(*oracle_, "").size(); }
  SimulatedDisk& disk() { return *disk_; }

 private:
  // A new process: the storage opens the table again (recovering a hot journal).
  void reopen() {
    // The table goes before the storage that opened it.
    table_.reset();
    storage_ = paradox::make_paradox_storage(disk_);
    table_ = storage_->open(kFolder.string(), kTable, {});
  }

  Operation next_operation(Bytes& in) {
    const std::uint8_t choice = in.byte() % 10;
    // The keys come from the oracle, so a wrong record in the engine cannot steer the choice of
    // the operation.
    const auto keys = keys_of(*oracle_, static_cast<std::size_t>(def_.key_field_count));
    const auto existing = [&]() -> std::vector<Value> {
      return keys.empty() ? random_key(shape_, in) : keys[in.below(static_cast<std::uint32_t>(keys.size()))];
    };
    Operation op;
    // Of ten choices five insert, two edit, one moves a key and two delete. An empty table turns
    // them all into inserts.
    if (choice < 5 || keys.empty()) {
      op.kind = Kind::Insert;
      op.key = choice == 4 && !keys.empty() ? existing() : random_key(shape_, in);  // now and then a taken key
    } else if (choice < 7) {
      op.kind = Kind::Edit;
      op.key = existing();
    } else if (choice < 8) {
      op.kind = Kind::MoveKey;
      op.key = existing();
    } else {
      op.kind = Kind::Delete;
      op.key = existing();
    }
    // A moved record draws a second key, which may be taken; engine and oracle must then both
    // report the violation.
    const std::vector<Value> new_key = op.kind == Kind::MoveKey ? random_key(shape_, in) : op.key;
    op.record = random_record(shape_, new_key, in);
    return op;
  }

  // The records in key order, and with `all_orders` in each index's order too.
  std::string same_as_oracle(bool all_orders = true) {
    std::vector<std::string> orders{""};
    if (all_orders) {
      // Ort has just ten values, so many records tie in IOrt; both storages must put ties in the
      // same order.
      for (const auto& index : def_.indexes) orders.push_back(index.name);
    }
    for (const auto& order : orders) {
      const auto ours = records_in(*table_, order);
      const auto oracle = records_in(*oracle_, order);
      if (ours == oracle) continue;
      // Stops at the end of the shorter list: with 9 records against 10 and the nine equal, the
      // first difference is at 9.
      std::size_t i = 0;
      while (i < ours.size() && i < oracle.size() && ours[i] == oracle[i]) ++i;
      return "order \"" + order + "\": " + std::to_string(ours.size()) + " records, the oracle " +
             std::to_string(oracle.size()) + "; first difference at " + std::to_string(i);
    }
    return "";
  }

  void note(ModelReport& report, const std::string& difference, const std::string& when) {
    if (!difference.empty()) report.problems.push_back(when + ": " + difference);
  }

  ModelShape shape_;
  TableDef def_;
  // Declared before the storage and the table that work on it, so it is destroyed after them.
  std::shared_ptr<SimulatedDisk> disk_ = std::make_shared<SimulatedDisk>(7);
  std::unique_ptr<paradox::Storage> storage_;
  std::unique_ptr<StoredTable> table_;
  std::unique_ptr<agendo::table::Storage> oracle_storage_;
  std::unique_ptr<StoredTable> oracle_;
};

}  // namespace

// Stops at the first problem, since later differences could merely follow from it. A `check_every`
// of 0 turns off the regular checks, but those after a power cut and at the end remain. The files
// are exported after a failure too, so that they can be examined.
ModelReport run_writer_model(std::span<const std::uint8_t> input, ModelShape shape, int check_every,
                             const std::filesystem::path& keep_folder) {
  ModelReport report;
  Model model(shape);
  Bytes in(input);
  while (!in.empty() && report.problems.empty()) {
    model.step(in, report);
    if (check_every > 0 && report.operations % static_cast<std::size_t>(check_every) == 0) {
      model.note_check(report, "after operation " + std::to_string(report.operations));
    }
  }
  if (report.problems.empty()) model.note_check(report, "at the end");
  report.records = model.size();
  if (!keep_folder.empty()) model.disk().export_folder(kFolder, keep_folder);
  return report;
}

}  // namespace tessaro::durability_test
