// pdxtool's check (table_facts.h): every count, link, key order, free list, index tree, secondary
// index row and .MB reference of a table, reported as sentences that name the file and the place.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "common/errors.h"
#include "common/text.h"
#include "paradox/facts/tool_view.h"
#include "paradox/format/field_codec.h"
#include "paradox/format/file_names.h"
#include "paradox/table_facts.h"
#include "paradox/txn/journal.h"

namespace tessaro::paradox {
namespace {

using Problem = std::function<void(std::string)>;

std::string block_text(const TableFile& file, std::uint32_t number) {
  return file.name() + ", block " + std::to_string(number);
}

// The free list and the header's block counts: every block of the file is in use (`used`) or
// on the free list, exactly once.
void check_blocks(const TableFile& file, const std::set<std::uint16_t>& used, const Problem& problem) {
  const FileHeader& h = file.header();
  std::set<std::uint16_t> free;
  std::uint32_t number = h.first_free_block;
  while (number != 0) {
    if (number > file.blocks_in_file()) {
      problem(file.name() + ": the free list links to block " + std::to_string(number) + " outside the file");
      break;
    }
    if (used.count(static_cast<std::uint16_t>(number)) != 0) {
      problem(block_text(file, number) + ": on the free list but in use");
      break;
    }
    if (!free.insert(static_cast<std::uint16_t>(number)).second) {
      problem(file.name() + ": the free list runs in a loop at block " + std::to_string(number));
      break;
    }
    const DataBlock block = file.read_block(number);
    if (block.records != 0) problem(block_text(file, number) + ": on the free list but holds records");
    number = block.head.next;
  }
  if (h.blocks_in_use != used.size()) {
    problem(file.name() + ", header: " + std::to_string(h.blocks_in_use) + " blocks in use, " +
            std::to_string(used.size()) + " found");
  }
  if (used.size() + free.size() != file.blocks_in_file()) {
    problem(file.name() + ": " + std::to_string(file.blocks_in_file() - used.size() - free.size()) +
            " blocks are neither in use nor free");
  }
  if (h.file_blocks != file.blocks_in_file()) {
    problem(file.name() + ", header: " + std::to_string(h.file_blocks) + " blocks in the file, " +
            std::to_string(file.blocks_in_file()) + " found");
  }
}

// The data blocks of a record file along its chain: links, key order, the first key and count of
// each block that holds records.
struct ChainFacts {
  std::vector<std::uint16_t> chain;
  std::vector<IndexEntry> blocks;  // non-empty blocks: first key, number, records
  std::uint64_t records = 0;
};

ChainFacts check_chain(const TableFile& file, const Problem& problem,
                       const std::function<void(std::span<const std::uint8_t>, std::uint16_t)>& each_record) {
  ChainFacts facts;
  facts.chain = file.chain();
  const FileHeader& h = file.header();
  std::vector<std::uint8_t> previous;
  std::uint16_t previous_block = 0;
  for (const auto number : facts.chain) {
    const DataBlock block = file.read_block(number);
    if (block.head.prev != previous_block) {
      problem(block_text(file, number) + ": previous link is " + std::to_string(block.head.prev) + ", expected " +
              std::to_string(previous_block));
    }
    previous_block = number;
    if (block.records > 0) {
      IndexEntry entry;
      const auto first = block.record(0);
      entry.key.assign(first.begin(), first.begin() + file.key_length());
      entry.block = number;
      entry.count = static_cast<std::uint16_t>(block.records);
      facts.blocks.push_back(std::move(entry));
    }
    for (int r = 0; r < block.records; ++r) {
      const auto bytes = block.record(r);
      ++facts.records;
      if (file.key_length() > 0) {
        if (!previous.empty() && compare_keys(file.key_order(), previous, bytes) > 0) {
          problem(block_text(file, number) + ", record " + std::to_string(r + 1) + ": key below the previous record's");
        }
        previous.assign(bytes.begin(), bytes.end());
      }
      each_record(bytes, number);
    }
  }
  if (facts.records != h.record_count) {
    problem(file.name() + ", header: " + std::to_string(h.record_count) + " records counted, the blocks hold " +
            std::to_string(facts.records));
  }
  const std::uint16_t first = facts.chain.empty() ? 0 : facts.chain.front();
  const std::uint16_t last = facts.chain.empty() ? 0 : facts.chain.back();
  if (h.first_block != first) problem(file.name() + ", header: first block is " + std::to_string(h.first_block));
  if (h.last_block != last) {
    problem(file.name() + ", header: last block is " + std::to_string(h.last_block) + ", the chain ends at " +
            std::to_string(last));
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
  std::vector<IndexEntry> leaves;
  std::set<std::uint16_t> used;
  std::uint64_t entries = 0;
  // Returns the sum of the counts below.
  std::function<std::uint32_t(std::uint16_t, int, const std::vector<std::uint8_t>*)> walk =
      [&](std::uint16_t number, int level, const std::vector<std::uint8_t>* expected_key) -> std::uint32_t {
    if (number == 0 || number > tree.blocks_in_file() || !used.insert(number).second) {
      problem(tree.name() + ": the tree links to block " + std::to_string(number) + " twice or outside the file");
      return 0;
    }
    const auto list = read_index_entries(tree, number);
    entries += list.size();
    if (list.empty() && used.size() > 1) problem(block_text(tree, number) + ": empty index block inside the tree");
    if (expected_key != nullptr && !list.empty() && list.front().key != *expected_key) {
      problem(block_text(tree, number) + ": its first key differs from its entry above");
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& entry = list[i];
      if (i > 0 && compare_keys(order, list[i - 1].key, entry.key) > 0) {
        problem(block_text(tree, number) + ": entries out of order");
      }
      if (level == 1) {
        leaves.push_back(entry);
        sum += entry.count;
        continue;
      }
      const std::uint32_t below = walk(entry.block, level - 1, &entry.key);
      if (entry.count != std::min<std::uint32_t>(below, 0xFFFF)) {
        problem(block_text(tree, number) + ": entry " + std::to_string(i + 1) + " counts " + std::to_string(entry.count) +
                " records, " + std::to_string(below) + " below it");
      }
      sum += below;
    }
    return sum;
  };
  if (h.index_root != 0) walk(h.index_root, std::max<int>(h.index_levels, 1), nullptr);
  if (leaves.size() != blocks.size()) {
    problem(tree.name() + ": " + std::to_string(leaves.size()) + " entries for " + std::to_string(blocks.size()) +
            " blocks");
  }
  for (std::size_t i = 0; i < std::min(leaves.size(), blocks.size()); ++i) {
    if (leaves[i].block != blocks[i].block || leaves[i].count != blocks[i].count || leaves[i].key != blocks[i].key) {
      problem(tree.name() + ": entry " + std::to_string(i + 1) + " does not match block " + std::to_string(blocks[i].block));
      break;
    }
  }
  if (h.record_count != entries) {
    problem(tree.name() + ", header: " + std::to_string(h.record_count) + " entries counted, the tree holds " +
            std::to_string(entries));
  }
  const auto chain = tree.chain();
  if (std::set<std::uint16_t>(chain.begin(), chain.end()) != used) {
    problem(tree.name() + ": the block chain is not the tree's blocks");
  }
  check_blocks(tree, used, problem);
}

}  // namespace

CheckReport check_table(const std::filesystem::path& db_file, const std::vector<std::string>& passwords,
                        FileSystem& files) {
  CheckReport report;
  const Problem problem = [&](std::string text) {
    report.ok = false;
    report.problems.push_back(std::move(text));
  };
  // Read while no change is under way (a writer holds the lock beside the table).
  LockRegistry registry(files);
  LockRegistry::Hold hold;
  try {
    hold = registry.acquire(lock_files_for(files, db_file, {}), LockMode::Shared);
  } catch (const Error& error) {
    problem(error.what());
    return report;
  }
  if (journal_is_hot(files, journal_path_for(db_file))) {
    problem(journal_path_for(db_file).filename().string() +
            ": a change was cut short; the next program that opens the table rolls it back");
  }
  std::shared_ptr<TableSnapshot> snapshot;
  try {
    snapshot = open_for_tool(files, db_file, passwords);
  } catch (const Error& error) {
    problem(error.what());
    return report;
  }
  for (const auto& text : snapshot->problems) problem(text);
  const TableFile& db = *snapshot->db;
  const FileHeader& h = db.header();
  try {
    std::int64_t highest_autoinc = 0;
    // Key bytes -> record, block. (Keys as strings: GCC 12 at -O3 warns falsely about comparing
    // byte vectors, -Wstringop-overread.)
    std::map<std::string, std::pair<std::vector<std::uint8_t>, std::uint16_t>> by_key;
    const ChainFacts facts = check_chain(db, problem, [&](std::span<const std::uint8_t> bytes, std::uint16_t block) {
      if (db.key_length() > 0) {
        by_key.emplace(std::string(bytes.begin(), bytes.begin() + db.key_length()),
                       std::make_pair(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), block));
      }
      for (const auto& slot : db.slots()) {
        const auto field = bytes.subspan(slot.offset, slot.length);
        if (is_blob_type(slot.def.type)) {
          const std::string trouble = db.blobs().check(slot.def, field);
          if (!trouble.empty()) problem(trouble);
        } else if (slot.def.type == FieldType::AutoInc) {
          const Value value = decode_value(slot.def, field, h.code_page);
          if (const auto* n = std::get_if<std::int64_t>(&value)) highest_autoinc = std::max(highest_autoinc, *n);
        }
      }
    });
    if (db.key_length() > 0) {
      for (std::size_t i = 1; i < facts.blocks.size(); ++i) {
        if (compare_keys(db.key_order(), facts.blocks[i - 1].key, facts.blocks[i].key) == 0) {
          problem(db.name() + ": two records with the same key");
        }
      }
      if (by_key.size() != facts.records) problem(db.name() + ": two records with the same key");
    }
    if (highest_autoinc > 0 && h.autoinc < highest_autoinc) {
      problem(db.name() + ", header: autoinc value " + std::to_string(h.autoinc) + " is below the highest stored " +
              std::to_string(highest_autoinc));
    }
    if (db.key_length() > 0) {
      if (!snapshot->px) {
        if (snapshot->location.companions.count("PX") == 0) problem(db.name() + ": the keyed table has no .PX");
      } else {
        check_tree(snapshot->px->file(), db.key_order(), facts.blocks, problem);
      }
    }
    for (const auto& index : snapshot->indexes) {
      const TableFile& x = *index.data;
      // Each row: the record's index and key fields as stored, and the block that holds it.
      std::vector<std::pair<int, const FieldSlot*>> copy;  // table slot per X field but the last
      for (std::size_t f = 0; f + 1 < x.slots().size(); ++f) {
        const auto it = std::find_if(db.slots().begin(), db.slots().end(),
                                     [&](const FieldSlot& s) { return iequals(s.def.name, x.slots()[f].def.name); });
        copy.emplace_back(x.slots()[f].offset, it == db.slots().end() ? nullptr : &*it);
      }
      const FieldSlot& block_slot = x.slots().back();
      std::set<std::string> seen;
      bool reported = false;
      const ChainFacts rows = check_chain(x, problem, [&](std::span<const std::uint8_t> row, std::uint16_t) {
        if (reported) return;
        std::string key(static_cast<std::size_t>(db.key_length()), '\0');
        for (const auto& [offset, slot] : copy) {
          if (slot != nullptr && slot->offset + slot->length <= db.key_length()) {
            std::copy(row.begin() + offset, row.begin() + offset + slot->length, key.begin() + slot->offset);
          }
        }
        const auto found = by_key.find(key);
        const Value block = decode_value(block_slot.def, row.subspan(block_slot.offset, block_slot.length), h.code_page);
        const auto* number = std::get_if<std::int64_t>(&block);
        bool matches = found != by_key.end() && seen.insert(key).second && number != nullptr &&
                       *number == found->second.second;
        for (const auto& [offset, slot] : copy) {
          if (!matches) break;
          matches = slot != nullptr && std::equal(row.begin() + offset, row.begin() + offset + slot->length,
                                                  found->second.first.begin() + slot->offset);
        }
        if (!matches) {
          problem(x.name() + ": the index entries do not match the table's records");
          reported = true;
        }
      });
      if (rows.records != facts.records && !reported) {
        problem(x.name() + ": " + std::to_string(rows.records) + " entries for " + std::to_string(facts.records) +
                " records");
      }
      const auto y = snapshot->location.companions.find(index_tree_extension(index.suffix));
      if (y == snapshot->location.companions.end()) {
        problem(x.name() + ": its ." + index_tree_extension(index.suffix) + " is missing");
        continue;
      }
      try {
        const TableFile tree(open_file_source(files, y->second), nullptr, h.key);
        check_tree(tree, x.key_order(), rows.blocks, problem);
      } catch (const Error& error) {
        problem(error.what());
      }
    }
  } catch (const Error& error) {
    problem(error.what());
  }
  return report;
}

}  // namespace tessaro::paradox
