// pdxtool's check (table_facts.h): every count, link, key order, free list, index tree, secondary
// index row and .MB reference of a table, reported as sentences that name the file, the place and
// what is wrong in words a user can act on; then what can still be read of a damaged table
// (salvage.h) and what to do about it.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "common/errors.h"
#include "common/text.h"
#include "paradox/facts/salvage.h"
#include "paradox/facts/tool_view.h"
#include "paradox/format/field_codec.h"
#include "paradox/format/file_names.h"
#include "paradox/table_facts.h"
#include "paradox/txn/journal.h"

namespace tessaro::paradox {
namespace {

// What a fault means for the user, and so what to do about it.
enum class Fault {
  Journal,  // a change was cut short: opening the table rolls it back
  Index,    // indexes, counts, free list: rebuilt from the records, nothing lost
  Data,     // the data blocks or the .MB: rebuilt from what can be read
  Header,   // the .DB cannot be read at all
};

using Problem = std::function<void(Fault, std::string)>;

std::string block_text(const TableFile& file, std::uint32_t number) {
  return file.name() + ", block " + std::to_string(number);
}

std::string plural(std::uint64_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The free list and the header's block counts: every block of the file is in use (`used`) or
// on the free list, exactly once.
void check_blocks(const TableFile& file, const std::set<std::uint16_t>& used, const Problem& problem) {
  // The caller supplies `used` from its own walk: a record file's complete chain, or the blocks
  // the index tree reached. The header's number of blocks in use is therefore compared with what
  // was found and never trusted as a starting point.
  const FileHeader& h = file.header();
  std::set<std::uint16_t> free;
  std::uint32_t number = h.first_free_block;
  // Block number 0 ends the list, so a header with no first free block skips the loop. Three
  // faults end the walk early: a number past the file, a block in use and a repeated block. Since
  // no block is entered twice, the walk ends even on a list that loops.
  while (number != 0) {
    if (number > file.blocks_in_file()) {
      problem(Fault::Index,
              file.name() + ": the list of free blocks names block " + std::to_string(number) + ", outside the file");
      break;
    }
    // This test must come before the insert below. It keeps `free` and `used` disjoint, which the
    // sum of their sizes further down relies on, and it stops the walk from following a used
    // block's next link into the live chain.
    if (used.count(static_cast<std::uint16_t>(number)) != 0) {
      problem(Fault::Index, block_text(file, number) + ": listed as free, but in use (a change would overwrite it)");
      break;
    }
    if (!free.insert(static_cast<std::uint16_t>(number)).second) {
      problem(Fault::Index,
              file.name() + ": the list of free blocks runs in a loop at block " + std::to_string(number));
      break;
    }
    std::size_t got = 0;
    const BlockHeader head = BlockHeader::decode(file.read_raw_block(number, got));
    // Unlike the faults above, this one does not end the walk: the block's next link is still
    // followed, so the rest of the list is checked too.
    if (head.record_count(file.record_size()) != 0) {
      problem(Fault::Index, block_text(file, number) + ": listed as free, but holds records");
    }
    number = head.next;
  }
  if (h.blocks_in_use != used.size()) {
    problem(Fault::Index, file.name() + ": the header says " + plural(h.blocks_in_use, "block") + " are in use, " +
                              std::to_string(used.size()) + " are");
  }
  // Because the two sets are disjoint, their sizes add up to the blocks accounted for: with 10
  // blocks in the file, 7 in use and 2 free, one is reported. The condition also keeps the
  // unsigned subtraction in the message from wrapping. When the walk above stopped early, the free
  // blocks it did not reach are counted here as well.
  if (used.size() + free.size() < file.blocks_in_file()) {
    problem(Fault::Index, file.name() + ": " + plural(file.blocks_in_file() - used.size() - free.size(), "block") +
                              " neither in use nor free (space the table cannot use)");
  }
  if (h.file_blocks != file.blocks_in_file()) {
    problem(Fault::Index, file.name() + ": the header says the file has " + plural(h.file_blocks, "block") +
                              ", it has " + std::to_string(file.blocks_in_file()));
  }
}

// The data blocks of a record file along its chain: links, key order, the first key and count of
// each block that holds records. A block that cannot be read ends the walk.
struct ChainFacts {
  // Block numbers in the order the links give them, including blocks without records, which
  // `blocks` leaves out. A block that could not be read is its last member.
  std::vector<std::uint16_t> chain;
  std::vector<IndexEntry> blocks;  // non-empty blocks: first key, number, records
  // Counted one by one while walking, not taken from the header, so it can be held against the
  // header's count and against the number of index rows.
  std::uint64_t records = 0;
  bool whole = true;  // the chain could be walked to its end
};

ChainFacts check_chain(const TableFile& file, Fault fault, const Problem& problem,
                       const std::function<void(std::span<const std::uint8_t>, std::uint16_t, int)>& each_record) {
  // `fault` says what damage in this file means: Data for the table itself, Index for a secondary
  // index's file, which can be rebuilt. `each_record` gets the record's bytes, its block and its
  // zero-based slot, in chain order and before the header's totals are compared, so callers can
  // gather their own facts during the same walk.
  ChainFacts facts;
  const FileHeader& h = file.header();
  std::vector<std::uint8_t> previous;
  // Stays 0 until the first block has been read, which serves two purposes: a bad first number is
  // blamed on the header instead of a block, and the first block's own previous link is expected
  // to be 0.
  std::uint16_t previous_block = 0;
  std::set<std::uint16_t> seen;
  std::uint32_t number = h.first_block;
  while (number != 0) {
    if (number > file.blocks_in_file()) {
      problem(fault, (previous_block == 0
                          ? file.name() + ": the header names block " + std::to_string(number) + " as the first"
                          : block_text(file, previous_block) + ": links to block " + std::to_string(number)) +
                         ", outside the file (it has " + plural(file.blocks_in_file(), "block") + ")");
      facts.whole = false;
      break;
    }
    // The first block can't fail this test because `seen` is still empty, so `previous_block`
    // names a real block in the message.
    if (!seen.insert(static_cast<std::uint16_t>(number)).second) {
      problem(fault, block_text(file, previous_block) + ": links back to block " + std::to_string(number) +
                         ", so the chain of blocks runs in a loop (a reader would never reach its end)");
      facts.whole = false;
      break;
    }
    DataBlock block;
    try {
      block = file.read_block(number);
    } catch (const DatabaseError&) {
      // The checked read only says that the block is unusable. Reading it raw and decoding its
      // header tells the two causes apart: a count that is negative or above what a block can hold
      // means a damaged header, while a possible count means the file ends too early.
      std::size_t got = 0;
      const auto raw = file.read_raw_block(number, got);
      const BlockHeader head = BlockHeader::decode(raw);
      if (head.record_count(file.record_size()) < 0 ||
          head.record_count(file.record_size()) > records_per_block(h.block_size(), file.record_size())) {
        problem(fault, block_text(file, number) + ": claims an impossible number of records (its fill is damaged)");
      } else {
        problem(fault, block_text(file, number) + ": the file ends inside its records (the file was cut short)");
      }
      // The next link of such a block is not followed. Clearing `whole` makes this function return
      // before its comparisons with the header, and callers skip the index checks that need the
      // complete list.
      facts.chain.push_back(static_cast<std::uint16_t>(number));
      facts.whole = false;
      break;
    }
    facts.chain.push_back(static_cast<std::uint16_t>(number));
    // A wrong previous link is reported, but the walk goes on, since it only follows next links.
    // For a chain 1, 4, 2 the previous links must read 0, 1, 4.
    if (block.head.prev != previous_block) {
      problem(fault, block_text(file, number) + ": its link to the block before names block " +
                         std::to_string(block.head.prev) + " instead of " + std::to_string(previous_block) +
                         " (a reader going backwards would lose its way)");
    }
    previous_block = static_cast<std::uint16_t>(number);
    // Empty blocks stay in the chain but get no entry here, because these entries are matched one
    // to one with the level-1 entries of the index tree, which cover blocks that hold records.
    if (block.records > 0) {
      IndexEntry entry;
      const auto first = block.record(0);
      // The key is the first `key_length()` bytes of a record, so the stored bytes can be copied
      // and later compared with an index entry without decoding. With a key length of 0 the key is
      // empty.
      entry.key.assign(first.begin(), first.begin() + file.key_length());
      entry.block = static_cast<std::uint16_t>(number);
      entry.count = static_cast<std::uint16_t>(block.records);
      facts.blocks.push_back(std::move(entry));
    }
    for (int r = 0; r < block.records; ++r) {
      const auto bytes = block.record(r);
      ++facts.records;
      if (file.key_length() > 0) {
        // `previous` is kept from one block to the next, so the order is also checked across block
        // borders. Equal keys pass here; the table's own check finds duplicates separately.
        if (!previous.empty() && compare_keys(file.key_order(), previous, bytes) > 0) {
          problem(fault, block_text(file, number) + ", record " + std::to_string(r + 1) +
                             ": its key is below the key of the record before it (records out of order)");
        }
        // The record becomes the new reference even if it was out of order, which keeps one stray
        // record from condemning all that follow: with keys 1, 9, 3, 4 only the 3 is reported, as
        // 4 is then compared with 3.
        previous.assign(bytes.begin(), bytes.end());
      }
      each_record(bytes, static_cast<std::uint16_t>(number), r);
    }
    number = block.head.next;
  }
  // After a broken walk the totals are partial. Comparing them with the header, or looking for
  // unused blocks, would report faults that are only consequences of the break.
  if (!facts.whole) return facts;
  // Reported as Index even when the chain belongs to the table itself: a wrong count in the header
  // loses no record and can be counted anew.
  if (facts.records != h.record_count) {
    problem(Fault::Index, file.name() + ": the header counts " + plural(h.record_count, "record") +
                              ", the blocks hold " + std::to_string(facts.records));
  }
  // For a chain without blocks both numbers are 0, which is what the header of such a file has to
  // name.
  const std::uint16_t first = facts.chain.empty() ? 0 : facts.chain.front();
  const std::uint16_t last = facts.chain.empty() ? 0 : facts.chain.back();
  if (h.first_block != first) {
    problem(fault, file.name() + ": the header names block " + std::to_string(h.first_block) + " as the first");
  }
  if (h.last_block != last) {
    problem(fault, file.name() + ": the header names block " + std::to_string(h.last_block) +
                       " as the last, the chain ends at block " + std::to_string(last));
  }
  check_blocks(file, std::set<std::uint16_t>(facts.chain.begin(), facts.chain.end()), problem);
  return facts;
}

// An index tree (.PX, .Y) against the blocks of the file it indexes: the level-1 entries name
// those blocks with their first keys and counts in order; every entry above holds its child's
// first key and the sum of its counts; the header counts the entries; the tree's blocks are its
// chain, the rest is free.
void check_tree(const TableFile& tree, const KeyOrder& order, const std::vector<IndexEntry>& blocks,
                const Problem& problem) {
  const FileHeader& h = tree.header();
  // Filled depth first and from left to right, so in a sound tree the leaves come out in the same
  // order as the data blocks along their chain. The comparison by position below depends on that.
  std::vector<IndexEntry> leaves;
  std::set<std::uint16_t> used;
  std::uint64_t entries = 0;
  const std::string stale = " (the index does not match the table)";
  // Returns the sum of the counts below.
  std::function<std::uint32_t(std::uint16_t, int, const std::vector<std::uint8_t>*)> walk =
      [&](std::uint16_t number, int level, const std::vector<std::uint8_t>* expected_key) -> std::uint32_t {
    // `insert` is tried last, so only blocks inside the file enter `used`. As each block can be
    // entered once, the recursion ends even if an entry leads back to a block above it. A refused
    // block adds 0 records, so its parent's entry is normally reported for a wrong count too.
    if (number == 0 || number > tree.blocks_in_file() || !used.insert(number).second) {
      problem(Fault::Index, tree.name() + ": the index tree leads to block " + std::to_string(number) +
                                " twice or outside the file (the tree is damaged)");
      return 0;
    }
    const auto list = read_index_entries(tree, number);
    entries += list.size();
    // The root is the first block put into `used`, so a size above 1 means a block below it. Only
    // the root may be empty.
    if (list.empty() && used.size() > 1)
      problem(Fault::Index, block_text(tree, number) + ": an empty block inside the index tree");
    // The root has no entry above it and is called with a null key. For other blocks the key comes
    // from the parent's entry and must be identical byte for byte.
    if (expected_key != nullptr && !list.empty() && list.front().key != *expected_key) {
      problem(Fault::Index, block_text(tree, number) + ": its first key differs from its entry in the level above");
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& entry = list[i];
      if (i > 0 && compare_keys(order, list[i - 1].key, entry.key) > 0) {
        problem(Fault::Index, block_text(tree, number) + ": its entries are out of order");
      }
      // On level 1 an entry's block number belongs to the indexed file, not to the tree, so it is
      // collected as a leaf and not walked. Going down from there would read unrelated blocks of
      // the tree's file.
      if (level == 1) {
        leaves.push_back(entry);
        sum += entry.count;
        continue;
      }
      const std::uint32_t below = walk(entry.block, level - 1, &entry.key);
      // An entry's count has 16 bits and stays at 65535 when more records lie below: for 70000
      // records the entry must say 65535. The sum handed upwards uses the real number, so a capped
      // entry does not falsify the levels above.
      if (entry.count != std::min<std::uint32_t>(below, 0xFFFF)) {
        problem(Fault::Index, block_text(tree, number) + ", entry " + std::to_string(i + 1) + ": counts " +
                                  plural(entry.count, "record") + ", the blocks below it hold " +
                                  std::to_string(below));
      }
      sum += below;
    }
    return sum;
  };
  // A root of 0 means no tree: no leaves are collected, which agrees only with a file that has no
  // records. A level count below 1 is taken as 1, so the root's entries are then read as leaves.
  if (h.index_root != 0) walk(h.index_root, std::max<int>(h.index_levels, 1), nullptr);
  if (leaves.size() != blocks.size()) {
    problem(Fault::Index, tree.name() + ": " + plural(leaves.size(), "entry") + " for " +
                              plural(blocks.size(), "data block") + stale);
  }
  // Only the first difference is named, because one missing entry shifts the rest: for data blocks
  // 1, 4, 2 and leaves 1, 2 the second entry is reported and the loop ends. The shorter length
  // bounds the loop; different lengths were reported above.
  for (std::size_t i = 0; i < std::min(leaves.size(), blocks.size()); ++i) {
    if (leaves[i].block != blocks[i].block || leaves[i].count != blocks[i].count || leaves[i].key != blocks[i].key) {
      problem(Fault::Index, tree.name() + ": entry " + std::to_string(i + 1) + " does not match data block " +
                                std::to_string(blocks[i].block) + stale);
      break;
    }
  }
  // For a tree file the header's record count covers the entries of all levels: a root with 2
  // entries above blocks with 50 and 30 entries makes 82.
  if (h.record_count != entries) {
    problem(Fault::Index, tree.name() + ": the header counts " + plural(h.record_count, "entry") + ", the tree holds " +
                              std::to_string(entries));
  }
  try {
    const auto chain = tree.chain();
    // Compared as sets, since only membership matters here: the order in which the file chains its
    // blocks need not be the order in which the tree reaches them.
    if (std::set<std::uint16_t>(chain.begin(), chain.end()) != used) {
      problem(Fault::Index, tree.name() + ": the blocks chained in the file are not the tree's blocks");
    }
  } catch (const DatabaseError& error) {
    problem(Fault::Index, tree.name() + ": the chain of its blocks is damaged: " + error.what());
  }
  // The blocks reached through the tree are passed as used, not those of the file's chain, so a
  // block that is chained but in no tree path shows up as neither in use nor free.
  check_blocks(tree, used, problem);
}

// Each secondary index: one X row per record with the record's index and key fields and the
// number of the block that holds it, rows in order, its own counts and free list, and its Y
// tree as the .PX.
void check_secondary(FileSystem& files, const TableSnapshot& snapshot, const SecondaryIndex& index,
                     const std::map<std::string, std::pair<std::vector<std::uint8_t>, std::uint16_t>>& by_key,
                     std::uint64_t records, const Problem& problem) {
  const TableFile& db = *snapshot.db;
  const TableFile& x = *index.data;
  // Pairs each X field's offset with the table field of the same name, ignoring case. A field the
  // table does not have gets a null slot, which later makes the row count as not matching. The
  // last X field is left out because it holds the block number.
  std::vector<std::pair<int, const FieldSlot*>> copy;  // table slot per X field but the last
  for (std::size_t f = 0; f + 1 < x.slots().size(); ++f) {
    const auto it = std::find_if(db.slots().begin(), db.slots().end(),
                                 [&](const FieldSlot& s) { return iequals(s.def.name, x.slots()[f].def.name); });
    copy.emplace_back(x.slots()[f].offset, it == db.slots().end() ? nullptr : &*it);
  }
  const FieldSlot& block_slot = x.slots().back();
  std::set<std::string> seen;
  bool reported = false;
  const ChainFacts rows =
      check_chain(x, Fault::Index, problem, [&](std::span<const std::uint8_t> row, std::uint16_t, int) {
        // One mismatch is enough to call the index out of date, so later rows are not compared any
        // more. The walk itself continues and still checks links, order and counts.
        if (reported) return;
        // The record's key is put together again in the table's own layout so that it can be
        // looked up in `by_key`. Only fields that end within the key length are copied: with an
        // 8-byte key, a field at offset 4 with length 4 belongs to it, one at offset 8 does not.
        // Key bytes that no X field supplies stay zero.
        std::string key(static_cast<std::size_t>(db.key_length()), '\0');
        for (const auto& [offset, slot] : copy) {
          if (slot != nullptr && slot->offset + slot->length <= db.key_length()) {
            std::copy(row.begin() + offset, row.begin() + offset + slot->length, key.begin() + slot->offset);
          }
        }
        const auto found = by_key.find(key);
        const Value block =
            decode_value(block_slot.def, row.subspan(block_slot.offset, block_slot.length), db.header().code_page);
        // Null when the decoded value is not an integer, for instance an empty field; such a row
        // does not match.
        const auto* number = std::get_if<std::int64_t>(&block);
        // The order of these conditions matters: `found` is dereferenced only after it is known to
        // exist. The insert into `seen` fails for a second row that leads to the same record, so
        // matching rows stand for different records.
        bool matches = found != by_key.end() && seen.insert(key).second && number != nullptr &&
                       *number == found->second.second;
        for (const auto& [offset, slot] : copy) {
          // Tested at the start of each round, so `found` is not touched for a row whose record
          // was not found. The fields are compared as stored bytes, which shows a value that was
          // changed in the table but not in the index.
          if (!matches) break;
          matches = slot != nullptr && std::equal(row.begin() + offset, row.begin() + offset + slot->length,
                                                  found->second.first.begin() + slot->offset);
        }
        if (!matches) {
          problem(Fault::Index, x.name() + ": its entries do not match the table's records (the index is out of date)");
          reported = true;
        }
      });
  if (!rows.whole) return;
  // If no row was refused, each one belongs to a different record, so equal counts mean that no
  // record lacks its row. With 1000 records and 998 matching rows, this is where the two missing
  // ones show.
  if (rows.records != records && !reported) {
    problem(Fault::Index, x.name() + ": " + plural(rows.records, "entry") + " for " + plural(records, "record") +
                              " (the index is out of date)");
  }
  const auto y = snapshot.location.companions.find(index_tree_extension(index.suffix));
  if (y == snapshot.location.companions.end()) {
    problem(Fault::Index, x.name() + ": its ." + index_tree_extension(index.suffix) + " is missing");
    return;
  }
  // Caught here so that an unreadable tree is reported as an index fault and the remaining
  // secondary indexes are still checked.
  try {
    const TableFile tree(open_file_source(files, y->second), nullptr, db.header().key);
    check_tree(tree, x.key_order(), rows.blocks, problem);
  } catch (const Error& error) {
    problem(Fault::Index, std::string(error.what()));
  }
}

// What can still be read, listed for the user: the promise of pdxtool repair.
void report_salvage(const TableFile& db, CheckReport& report) {
  const Salvage salvage = salvage_records(db);
  // Kept in the report because the advice at the end of the check tells the user how many records
  // a repair would keep.
  report.readable_records = salvage.records.size();
  const auto place = [](const RecordPlace& at) {
    return "block " + std::to_string(at.block) + ", record " + std::to_string(at.slot + 1);
  };
  for (const auto& finding : salvage.findings) report.salvage.push_back(db.name() + ": " + finding);
  // Slots count from 0 and are shown from 1. The description in brackets is left out when nothing
  // of the record could be read.
  for (const auto& lost : salvage.lost) {
    report.lost.push_back(db.name() + ", " + place(lost.place) + (lost.record.empty() ? "" : " (" + lost.record + ")") +
                          ": " + lost.reason);
  }
  for (const auto& value : salvage.lost_values) {
    report.lost.push_back(db.name() + ", " + place(value.place) + " (" + value.record + "): the value of field '" +
                          value.field + "' cannot be kept (" + value.reason + ")");
  }
}

}  // namespace

CheckReport check_table(const std::filesystem::path& db_file, const std::vector<std::string>& passwords,
                        FileSystem& files) {
  // Read while no change is under way (a writer holds the lock beside the table).
  LockRegistry registry(files);
  // Declared outside the try block so that the lock lasts until this function returns and covers
  // the whole check. Declared after the registry, it is also released before the registry is
  // destroyed.
  LockRegistry::Hold hold;
  try {
    hold = registry.acquire(lock_files_for(files, db_file, {}), LockMode::Shared);
  } catch (const Error& error) {
    CheckReport report;
    report.ok = false;
    report.problems.push_back(error.what());
    report.advice.push_back("Another program is changing the table: check again in a moment.");
    return report;
  }
  return check_held_table(db_file, passwords, files);
}

CheckReport check_held_table(const std::filesystem::path& db_file, const std::vector<std::string>& passwords,
                             FileSystem& files) {
  // Takes no lock itself: the caller must already hold one, as `check_table` does, or the file may
  // change between two reads and sound data would look damaged.
  CheckReport report;
  std::set<Fault> faults;
  std::map<std::string, int> said;  // how often a sentence of one kind was said
  // The checks report through this one function, so `ok`, the set of faults that decides the
  // advice, and the list of sentences stay in step. The first two are updated even when the
  // sentence itself is dropped.
  const Problem problem = [&](Fault fault, std::string text) {
    report.ok = false;
    faults.insert(fault);
    // Many records with the same fault (memos of a lost .MB) are named ten times, then summed up.
    std::string kind = text;
    // Without its digits, "block 12, record 3" reads the same as "block 7, record 45", so
    // sentences that differ only in their numbers share one counter. The eleventh adds the summary
    // line and later ones add nothing.
    std::erase_if(kind, [](char c) { return c >= '0' && c <= '9'; });
    const int count = ++said[kind];
    if (count <= 10) report.problems.push_back(std::move(text));
    else if (count == 11) report.problems.push_back("... and more of the same");
  };
  if (journal_is_hot(files, journal_path_for(db_file))) {
    problem(Fault::Journal, journal_path_for(db_file).filename().string() +
                                ": a change was cut short; the next program that opens the table rolls it back");
  }
  std::shared_ptr<TableSnapshot> snapshot;
  try {
    // On failure the snapshot stays null and the block below is skipped. The report then has the
    // Header fault, and perhaps the Journal one, but no Index or Data fault.
    snapshot = open_for_tool(files, db_file, passwords);
  } catch (const Error& error) {
    problem(Fault::Header, error.what());
  }
  if (snapshot) {
    for (const auto& text : snapshot->problems) problem(Fault::Index, text + " (the file cannot be read)");
    const TableFile& db = *snapshot->db;
    const FileHeader& h = db.header();
    const std::string& stem = snapshot->location.stem;
    try {
      std::int64_t highest_autoinc = 0;
      // Key bytes -> record, block. (Keys as strings: GCC 12 at -O3 warns falsely about comparing
      // byte vectors, -Wstringop-overread.)
      std::map<std::string, std::pair<std::vector<std::uint8_t>, std::uint16_t>> by_key;
      bool same_key = false;
      const auto each_record = [&](std::span<const std::uint8_t> bytes, std::uint16_t block, int slot) {
        if (db.key_length() > 0) {
          // `|=` evaluates its right side each time, so the record is stored even after a
          // duplicate was found. A short-circuiting `||` would stop filling the map, and the
          // secondary index check would then miss records. Of two records with one key, the first
          // along the chain stays.
          same_key |= !by_key
                           .emplace(std::string(bytes.begin(), bytes.begin() + db.key_length()),
                                    std::make_pair(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), block))
                           .second;
        }
        for (const auto& slot_def : db.slots()) {
          const auto field = bytes.subspan(slot_def.offset, slot_def.length);
          if (is_blob_type(slot_def.def.type)) {
            const std::string trouble = db.blobs().check(slot_def.def, field);
            // An empty string means the value can be read; other text gives the reason and goes
            // into the message.
            if (!trouble.empty()) {
              problem(Fault::Data, block_text(db, block) + ", record " + std::to_string(slot + 1) +
                                       ": the value of field '" + slot_def.def.name +
                                       "' cannot be read from the .MB (" + trouble + ")");
            }
          } else if (slot_def.def.type == FieldType::AutoInc) {
            const Value value = decode_value(slot_def.def, field, h.code_page);
            if (const auto* n = std::get_if<std::int64_t>(&value)) highest_autoinc = std::max(highest_autoinc, *n);
          } else if (const std::string outside = value_out_of_range(slot_def.def, field); !outside.empty()) {
            problem(Fault::Data, block_text(db, block) + ", record " + std::to_string(slot + 1) + ": field '" +
                                     slot_def.def.name + "' holds " + outside);
          }
        }
      };
      // Has to run before the index checks: it fills `by_key` through `each_record` and delivers
      // the blocks and the record count they compare with.
      const ChainFacts facts = check_chain(db, Fault::Data, problem, each_record);
      if (same_key) problem(Fault::Data, db.name() + ": two records have the same key");
      if (facts.whole && highest_autoinc > 0 && h.autoinc < highest_autoinc) {
        problem(Fault::Index, db.name() + ": the header's last auto-increment number, " + std::to_string(h.autoinc) +
                                  ", is below the highest stored, " + std::to_string(highest_autoinc) +
                                  " (new records would get numbers already taken)");
      }
      // An incomplete walk gives too few blocks, and a sound index would then look out of date.
      // The same holds for the secondary indexes below.
      if (db.key_length() > 0 && facts.whole) {
        if (!snapshot->px) {
          // Only an absent file is called missing. A .PX that exists but was not loaded gets no
          // second sentence here.
          if (snapshot->location.companions.count("PX") == 0) {
            problem(Fault::Index,
                    db.name() + ": the keyed table has no " + stem + ".PX (its primary index is missing)");
          }
        } else {
          check_tree(snapshot->px->file(), db.key_order(), facts.blocks, problem);
        }
      }
      for (const auto& index : snapshot->indexes) {
        if (facts.whole) check_secondary(files, *snapshot, index, by_key, facts.records, problem);
      }
    } catch (const Error& error) {
      // An error that gets this far ends the remaining checks, but the salvage below still runs
      // and tells what can be read.
      problem(Fault::Data, error.what());
    }
    // Runs after any fault, even one in an index alone, because the advice for a repair quotes the
    // number of readable records and whether something is lost.
    if (!report.ok) report_salvage(db, report);
  }
  if (faults.count(Fault::Journal) != 0) {
    report.advice.push_back("A change was cut short: open the table once (pdxtool info " + db_file.filename().string() +
                            ", or any page of the web module) to roll it back, then check again.");
  }
  // A journal fault alone does not lead to a repair: the advice above, to roll the change back and
  // check again, is then the only one given.
  const bool repairable = faults.count(Fault::Index) != 0 || faults.count(Fault::Data) != 0;
  if (faults.count(Fault::Header) != 0) {
    report.advice.push_back(
        "The table cannot be read at all: pdxtool repair cannot rebuild it either. Restore it "
        "from a backup.");
  } else if (repairable) {
    report.advice.push_back("Stop the web server and the desktop application, then run pdxtool repair " +
                            db_file.filename().string() +
                            ": it rebuilds the table, its indexes and its .MB from the records that can be read (" +
                            plural(report.readable_records, "record") +
                            (report.lost.empty() ? "; nothing is lost" : "; what is listed as lost cannot be kept") +
                            ") and keeps the original files in a backup folder beside the table.");
  }
  return report;
}

}  // namespace tessaro::paradox
