// The changes of a ParadoxTable (paradox_table.h): insert, update and remove, each one change set
// committed through the rollback journal under the table's exclusive lock, and the cursor each
// returns.
#include <algorithm>

#include "common/errors.h"
#include "paradox/read/chain_cursor.h"
#include "paradox/read/ordered_cursor.h"
#include "paradox/storage/paradox_table.h"
#include "paradox/txn/commit.h"
#include "paradox/write/change_set.h"
#include "paradox/write/table_writer.h"

namespace tessaro::paradox {
namespace {

constexpr char kChangedByOther[] = "the record was changed or deleted by another user";

// The record a cursor of this table is on, as the change finds it again.
struct Identity {
  std::vector<std::uint8_t> bytes;
  std::optional<RecordPlace> place;
};

Identity identify(const Cursor& at, const TableViews* owner) {
  const auto* cursor = dynamic_cast<const ParadoxCursor*>(&at);
  if (cursor == nullptr || cursor->owner() != owner || !at.at_record()) {
    throw DatabaseError("no current record of this table");
  }
  const auto bytes = cursor->current_bytes();
  return Identity{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), cursor->place()};
}

}  // namespace

template <typename Edit>
std::unique_ptr<Cursor> ParadoxTable::change(std::string_view index_name, Edit edit) {
  LockRegistry::Hold hold = registry_->acquire(locks_, LockMode::Exclusive);
  if (recover_journal(*files_, journal_) == Recovery::RolledBack) registry_->bump_change_counter(locks_);
  const ReadView fresh = view();
  // A companion that could not be read (an index file, the .MB) would not follow the change.
  if (!fresh.snapshot->problems.empty()) {
    throw DatabaseError(location_.db.filename().string() + " cannot be changed: " + fresh.snapshot->problems.front());
  }
  Target target;
  {
    ChangeSet change(*files_, location_.db.parent_path());
    std::vector<std::string> suffixes;
    for (const auto& index : fresh.snapshot->indexes) suffixes.push_back(index.suffix);
    TableWriter writer(change, fresh.snapshot->location, suffixes);
    target = edit(writer, fresh);
    writer.flush();
    commit_change(change, journal_, [&] { registry_->bump_change_counter(locks_); });
  }
  // Committed. Placing the returned cursor reads the table again; a read that fails is tried once
  // more, and should it fail again, the error says that the change is stored.
  try {
    return positioned(index_name, target);
  } catch (const DatabaseError&) {
  }
  try {
    return positioned(index_name, target);
  } catch (const DatabaseError& error) {
    throw DatabaseError(location_.db.filename().string() +
                        ": the change is stored, but the table cannot be read now: " + error.what());
  }
}

std::unique_ptr<Cursor> ParadoxTable::positioned(std::string_view index_name, const Target& target) {
  const ReadView current = view();
  if (is_primary_order(def_, index_name)) {
    auto cursor = std::make_unique<ChainCursor>(this);
    if (target.at_end) cursor->to_end();
    else if (def_.key_field_count > 0) cursor->position_on_key(current.snapshot, target.bytes);
    else if (target.ordinal) cursor->position_at_ordinal(current.snapshot, *target.ordinal);
    else if (target.place) cursor->position_at(current.snapshot, *target.place);
    else cursor->to_end();
    return cursor;
  }
  auto cursor = std::make_unique<OrderedCursor>(this, std::string(index_name), current.snapshot);
  if (target.at_end) cursor->to_end();
  else cursor->position_on(target.bytes, current.snapshot->db->key_order());
  return cursor;
}

std::unique_ptr<Cursor> ParadoxTable::insert(const Record& record, std::string_view index_name) {
  return change(index_name, [&](TableWriter& writer, const ReadView&) {
    auto written = writer.insert(record);
    return Target{std::move(written.bytes), written.place, std::nullopt, false};
  });
}

std::unique_ptr<Cursor> ParadoxTable::update(const Cursor& at, const Record& record, std::string_view index_name) {
  const Identity identity = identify(at, this);
  return change(index_name, [&](TableWriter& writer, const ReadView&) {
    const auto place = writer.find(identity.bytes, identity.place);
    if (!place) throw DatabaseError(location_.db.filename().string() + ": " + kChangedByOther);
    auto written = writer.update(*place, record);
    return Target{std::move(written.bytes), written.place, std::nullopt, false};
  });
}

std::unique_ptr<Cursor> ParadoxTable::remove(const Cursor& at, std::string_view index_name) {
  const Identity identity = identify(at, this);
  return change(index_name, [&](TableWriter& writer, const ReadView& fresh) {
    const auto place = writer.find(identity.bytes, identity.place);
    if (!place) throw DatabaseError(location_.db.filename().string() + ": " + kChangedByOther);
    Target next = following(writer, *place, index_name, fresh);
    writer.remove(*place);
    return next;
  });
}

// The record that follows `removed` in the order of `index_name`, where the cursor of a removal
// goes (at the end when there is none).
ParadoxTable::Target ParadoxTable::following(TableWriter& writer, RecordPlace removed, std::string_view index_name,
                                             const ReadView& fresh) {
  Target next;
  next.at_end = true;
  if (is_primary_order(def_, index_name)) {
    if (writer.records().keyed()) {
      if (const auto after = writer.records().next(removed)) {
        const auto bytes = writer.records().at(*after);
        next = Target{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::nullopt, std::nullopt, false};
      }
    } else {
      // Unkeyed: the record that follows takes the removed one's position.
      // One walk for the whole way: links that run in a loop end it (DatabaseError) instead of
      // keeping the request busy for ever.
      std::size_t ordinal = 0;
      ChainWalk walk = writer.records().walk();
      for (auto p = writer.records().first(); p && !(*p == removed); p = writer.records().next(*p, &walk)) ++ordinal;
      next = Target{{}, std::nullopt, ordinal, false};
    }
    return next;
  }
  const auto ordering = ordering_for(index_name, fresh.snapshot);
  const auto records = loaded(fresh.snapshot);
  const auto& positions = ordering->positions;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (records->places[positions[i]] == removed) {
      if (i + 1 < positions.size()) {
        const auto bytes = records->bytes(positions[i + 1]);
        next = Target{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::nullopt, std::nullopt, false};
      }
      break;
    }
  }
  return next;
}

}  // namespace tessaro::paradox
