/*
 * Plants one chosen kind of damage in a table's files on disk. The entry function loads the main
 * file and, where the damage belongs there, a companion found beside it. It then hands the loaded
 * file to a small function that changes the bytes in memory. That function answers false when the
 * table has nothing of the kind to damage, and nothing is saved then. Changes to blocks take the
 * block out, edit the copy and put it back, which undoes and redoes the scrambling. Changes to the
 * header go straight into the raw bytes, so the header decoded at loading keeps its old values.
 */
#include "tests/hostile/table_damage.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <iterator>
#include <stdexcept>

#include "common/byte_order.h"
#include "paradox/format/data_block.h"
#include "paradox/format/encryption.h"
#include "paradox/format/header.h"
#include "paradox/read/index_tree.h"
#include "paradox/read/table_folder.h"

namespace tessaro_test {
namespace {

namespace fs = std::filesystem;
using namespace tessaro::paradox;
using tessaro::get_u16;
using tessaro::put_u16;
using tessaro::put_u32;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file, so a vector made shorter also makes the file shorter. A file that
// cannot be opened for writing throws, so that a test does not go on with an undamaged table.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// One block-structured file as bytes: its header, and its blocks unscrambled on the way out and
// scrambled again on the way in.
class RawFile {
 public:
  // The bytes are read through the member path_, since the parameter has been moved from by then;
  // this relies on path_ being declared before bytes_.
  RawFile(fs::path path, std::uint32_t table_key) : path_(std::move(path)), bytes_(read_bytes(path_)) {
    // The header's own size stands at offset 2. The decoder gets that many bytes, at least 0x58
    // but never more than the file has: a size of 2048 in a 1000-byte file passes 1000 bytes.
    const std::size_t head = bytes_.size() >= 4 ? get_u16(bytes_, 2) : 0;
    header_ = decode_header(std::span<const std::uint8_t>(bytes_).first(
                                std::min(bytes_.size(), std::max<std::size_t>(head, 0x58))),
                            path_.filename().string());
    // A companion is opened with the key of its main file, which wins over the one in its own
    // header. The main file is opened with 0 and so uses its own key.
    key_ = table_key != 0 ? table_key : header_.key;
  }

  // The decoded copy, used for sizes and positions. Changing it changes nothing on disk, because
  // save() writes only the raw bytes.
  FileHeader& header() { return header_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::size_t block_size() const { return static_cast<std::size_t>(header_.block_size()); }
  // Block numbers start at 1. With a header of 2048 bytes and blocks of 4096, block 3 starts at
  // 2048 + 2 * 4096 = 10240. Number 0 means "no block" in the links and must not be passed here.
  std::size_t block_start(std::uint32_t number) const { return header_.header_size + (number - 1) * block_size(); }
  // Rounds up, so a last block that the file holds only in part counts too: 5000 bytes after the
  // header with blocks of 4096 give 2.
  std::uint32_t blocks() const {
    if (bytes_.size() <= header_.header_size) return 0;
    return static_cast<std::uint32_t>((bytes_.size() - header_.header_size + block_size() - 1) / block_size());
  }
  int capacity() const { return records_per_block(header_.block_size(), header_.record_size); }

  // Returns a plain copy, filled up with zeros where the file ends early. Edits to it take effect
  // only through put_block.
  std::vector<std::uint8_t> block(std::uint32_t number) const {
    std::vector<std::uint8_t> out(block_size(), 0);
    const std::size_t start = block_start(number);
    for (std::size_t i = 0; i < out.size() && start + i < bytes_.size(); ++i) out[i] = bytes_[start + i];
    if (key_ != 0) unscramble_block(out, key_, number);
    return out;
  }
  // Takes the block by value because it is scrambled in place. The number goes into the
  // scrambling, so it must be the number the block will be read under. A block past the end makes
  // the file longer, which is how the functions below add one.
  void put_block(std::uint32_t number, std::vector<std::uint8_t> block) {
    if (key_ != 0) scramble_block(block, key_, number);
    const std::size_t start = block_start(number);
    if (bytes_.size() < start + block.size()) bytes_.resize(start + block.size(), 0);
    std::copy(block.begin(), block.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
  }
  BlockHeader head(std::uint32_t number) const { return BlockHeader::decode(block(number)); }
  // Takes out and puts back the whole block, not just its header bytes, because scrambling works
  // on whole blocks.
  void set_head(std::uint32_t number, const BlockHeader& head) {
    auto bytes = block(number);
    head.encode(bytes);
    put_block(number, std::move(bytes));
  }
  // Taken from the block's own header, so it can be zero for an empty block; callers test for that
  // before they touch a record.
  int records(std::uint32_t number) const { return head(number).record_count(header_.record_size); }

  // The chain from the first block (stops at a block met twice or outside the file).
  std::vector<std::uint16_t> chain() const {
    std::vector<std::uint16_t> out;
    std::uint32_t number = header_.first_block;
    while (number != 0 && number <= blocks() && std::find(out.begin(), out.end(), number) == out.end()) {
      out.push_back(static_cast<std::uint16_t>(number));
      number = head(number).next;
    }
    return out;
  }
  // The first block of the chain that holds records (0: none).
  std::uint16_t first_with_records() const {
    // Goes in chain order, not file order, so a block that is in the file but not linked is not
    // chosen.
    for (const auto number : chain()) {
      if (records(number) > 0) return number;
    }
    return 0;
  }

  void save() const { write_bytes(path_, bytes_); }

 private:
  fs::path path_;
  std::vector<std::uint8_t> bytes_;
  FileHeader header_;
  std::uint32_t key_ = 0;
};

// Extensions are looked up in capitals and without the dot, such as "PX" or "MB".
std::optional<fs::path> companion(const TableLocation& location, const std::string& ext) {
  const auto it = location.companions.find(ext);
  if (it == location.companions.end()) return std::nullopt;
  return it->second;
}

// With the chain 1, 2, 3 block 3 gets 1 as its next block, so a reader that waits for the link 0
// goes round forever. A chain of one block links to itself. Also used on secondary index files,
// which have the same block chain.
bool chain_loop(RawFile& db) {
  const auto chain = db.chain();
  if (chain.empty()) return false;
  BlockHeader last = db.head(chain.back());
  last.next = chain.front();
  db.set_head(chain.back(), last);
  return true;
}

// Only the backward link changes: with the chain 1, 2, 3 block 1 names 3 as its previous block,
// while a forward walk still ends as before.
bool prior_loop(RawFile& db) {
  const auto chain = db.chain();
  if (chain.empty()) return false;
  BlockHeader first = db.head(chain.front());
  first.prev = chain.back();
  db.set_head(chain.front(), first);
  return true;
}

bool link_outside(RawFile& db) {
  const auto chain = db.chain();
  if (chain.empty()) return false;
  BlockHeader first = db.head(chain.front());
  // Links have 16 bits, hence the cap. In a file of 10 blocks the link becomes 17, and the blocks
  // that followed the first can no longer be reached by it.
  first.next = static_cast<std::uint16_t>(std::min<std::uint32_t>(db.blocks() + 7, 0xFFFF));
  db.set_head(chain.front(), first);
  return true;
}

// Needs no chain and no records, so it applies to any table. The number is put into the raw
// header, past the last block: 10 blocks give 13.
bool first_block_outside(RawFile& db) {
  put_u16(db.bytes(), 0x0E, static_cast<std::uint16_t>(std::min<std::uint32_t>(db.blocks() + 3, 0xFFFF)));
  return true;
}

bool impossible_fill(RawFile& db) {
  const auto chain = db.chain();
  if (chain.empty()) return false;
  // The middle of the chain, so that in a longer table there are good blocks before and after the
  // damaged one: of 5 blocks the third.
  const std::uint16_t number = chain[chain.size() / 2];
  BlockHeader head = db.head(number);
  // The header stores where the last record starts, not a count. With room for 20 records of 100
  // bytes the offset becomes 2300, which claims 24 records.
  head.last_record_offset = static_cast<std::int16_t>((db.capacity() + 3) * db.header().record_size);
  db.set_head(number, head);
  return true;
}

bool cut_short(RawFile& db) {
  // The last block in the file, which need not be the last of the chain. If it holds no records
  // there is nothing to cut through and the damage does not apply.
  const std::uint32_t last = db.blocks();
  if (last == 0) return false;
  const int count = db.records(last);
  if (count <= 0) return false;
  const std::size_t record_size = db.header().record_size;
  // Keeps all records but the last, and half of that one. With 4 records of 100 bytes, 350 bytes
  // remain after the block's header: three whole records and 50 bytes of the fourth.
  db.bytes().resize(db.block_start(last) + kBlockHeaderSize + (count - 1) * record_size + record_size / 2);
  return true;
}

bool record_count(RawFile& db) {
  put_u32(db.bytes(), 0x06, db.header().record_count + 17);
  return true;
}

bool key_out_of_order(RawFile& db) {
  if (db.header().key_field_count == 0) return false;
  for (const auto number : db.chain()) {
    // One record alone is always in order, so the block needs a second one for the first to be
    // compared with.
    if (db.records(number) < 2) continue;
    auto block = db.block(number);
    int key_length = 0;
    // The key is made of the first fields of a record, so its length is the sum of their lengths:
    // key fields of 4 and 2 bytes give 6. Filled with 0xFF, the first record's key is the highest
    // byte pattern and no longer belongs before the next.
    for (std::size_t i = 0; i < db.header().key_field_count; ++i) key_length += db.header().field_lengths[i];
    std::fill_n(block.begin() + kBlockHeaderSize, key_length, std::uint8_t{0xFF});
    db.put_block(number, std::move(block));
    return true;
  }
  return false;
}

// The level-1 block of a .PX whose tree has `levels` levels: down the first entries.
std::uint16_t first_leaf(RawFile& px) {
  std::uint16_t number = px.header().index_root;
  const int key_length = px.header().record_size - kIndexEntryTail;
  // An index entry is the key followed by a tail that begins with the number of the block it leads
  // to. A tree of 3 levels takes two steps down; with 1 level, or 0, the root itself is the leaf.
  for (int level = std::max<int>(px.header().index_levels, 1); level > 1; --level) {
    const auto block = px.block(number);
    number = get_entry_number(std::span<const std::uint8_t>(block).subspan(kBlockHeaderSize + key_length, 2));
  }
  return number;
}

bool index_loop(RawFile& px) {
  const std::uint16_t root = px.header().index_root;
  // Without a root, or with an empty one, there are no entries to turn back to the root.
  if (root == 0 || px.records(root) <= 0) return false;
  auto block = px.block(root);
  const int key_length = px.header().record_size - kIndexEntryTail;
  for (int i = 0; i < px.records(root); ++i) {
    put_entry_number(std::span<std::uint8_t>(block).subspan(kBlockHeaderSize + i * px.header().record_size + key_length,
                                                            2),
                     root);
  }
  px.put_block(root, std::move(block));
  // The tree's depth in the header. Without it a walk of a one-level tree would take the root's
  // entries for data blocks and stop. With 40 levels it comes back to the root again and again,
  // and a walk that tries both of two entries doubles its work at each level.
  px.bytes()[0x20] = 40;
  return true;
}

// A tree walk that meets the empty block first stops there and looks through the whole tree.
bool index_loop_past_empty(RawFile& px) {
  const std::uint16_t root = px.header().index_root;
  // Two entries are needed: the first is to lead to the empty block while the others keep the
  // loop. The new block's number must also fit in 16 bits.
  if (root == 0 || px.records(root) < 2 || px.blocks() + 1 > 0xFFFF) return false;
  if (!index_loop(px)) return false;
  // Worked out before the block is added, since put_block lengthens the file and blocks() would
  // then count one more.
  const std::uint32_t empty = px.blocks() + 1;
  std::vector<std::uint8_t> block(px.block_size(), 0);
  BlockHeader{0, 0, BlockHeader::offset_for(0, px.header().record_size)}.encode(block);
  px.put_block(empty, std::move(block));
  // The root is read again here, after index_loop has changed it, so that the other entries keep
  // leading to the root.
  auto bytes = px.block(root);
  const int key_length = px.header().record_size - kIndexEntryTail;
  put_entry_number(std::span<std::uint8_t>(bytes).subspan(kBlockHeaderSize + key_length, 2),
                   static_cast<std::uint16_t>(empty));
  px.put_block(root, std::move(bytes));
  put_u16(px.bytes(), 0x0C, static_cast<std::uint16_t>(empty));
  return true;
}

bool index_stale(RawFile& px) {
  if (px.header().index_root == 0) return false;
  const std::uint16_t leaf = first_leaf(px);
  if (px.records(leaf) <= 0) return false;
  auto block = px.block(leaf);
  const std::size_t record_size = px.header().record_size;
  const int key_length = static_cast<int>(record_size) - kIndexEntryTail;
  // The 4 bytes after the key: the number of the data block, then its record count. The span
  // points into the local copy, so it must not be used once that copy is moved away.
  const auto entry = [&](int i) {
    return std::span<std::uint8_t>(block).subspan(kBlockHeaderSize + i * record_size + key_length, 4);
  };
  // With the entries (block 1, 20 records) and (block 2, 20 records) the result is (2, 23) and (1,
  // 20). The keys stay in order, so the damage shows only when the entries are compared with the
  // data blocks. A leaf with one entry gets just the wrong count.
  put_entry_number(entry(0).subspan(2, 2), static_cast<std::uint16_t>(get_entry_number(entry(0).subspan(2, 2)) + 3));
  if (px.records(leaf) >= 2) {
    const std::uint16_t first = get_entry_number(entry(0));
    put_entry_number(entry(0), get_entry_number(entry(1)));
    put_entry_number(entry(1), first);
  }
  px.put_block(leaf, std::move(block));
  return true;
}

bool free_list_in_use(RawFile& db) {
  const std::uint16_t used = db.first_with_records();
  if (used == 0) return false;
  // The block stays in the chain as well, so its records can still be read, but a writer that
  // takes it as free would overwrite them.
  put_u16(db.bytes(), 0x4D, used);
  return true;
}

bool free_list_loop(RawFile& db) {
  const std::uint32_t added = db.blocks() + 1;
  if (added > 0xFFFF) return false;
  std::vector<std::uint8_t> block(db.block_size(), 0);
  // The new block names itself as the next one and holds no records. It is not linked into the
  // data chain, so reading the table does not meet it; only a walk of the free list goes round in
  // it.
  BlockHeader{static_cast<std::uint16_t>(added), 0, BlockHeader::offset_for(0, db.header().record_size)}.encode(block);
  db.put_block(added, std::move(block));
  put_u16(db.bytes(), 0x4D, static_cast<std::uint16_t>(added));
  put_u16(db.bytes(), 0x0C, static_cast<std::uint16_t>(added));
  return true;
}

// Two bytes of a block's count damaged: its high bit set, so that the count is negative, but not
// the empty block's.
bool negative_fill(RawFile& db) {
  const auto chain = db.chain();
  std::vector<std::uint16_t> holding;
  for (const auto number : chain) {
    if (db.records(number) > 0) holding.push_back(number);
  }
  if (holding.empty()) return false;
  // The middle one of the blocks that hold records, so that real records are at stake: an empty
  // block would have none to lose.
  const std::uint16_t number = holding[holding.size() / 2];
  BlockHeader head = db.head(number);
  // An offset of 300 (0x012C) becomes 0x812C, which reads as -32468. The records themselves are
  // left untouched.
  head.last_record_offset = static_cast<std::int16_t>(static_cast<std::uint16_t>(head.last_record_offset) | 0x8000);
  // An empty block stores minus one record size. Should the damaged value come out as just that,
  // it would read as a proper empty block, so it is moved by one.
  if (head.last_record_offset == -static_cast<int>(db.header().record_size)) head.last_record_offset -= 1;
  db.set_head(number, head);
  return true;
}

// The entries of the first level-1 block of a .PX.
struct LeafEntries {
  std::uint16_t block = 0;
  std::vector<std::uint8_t> bytes;
  int count = 0;
  std::size_t record_size = 0;
  // A view into bytes, not a copy: changes go into the block held here, and the view is of no use
  // after bytes has been moved into put_block.
  std::span<std::uint8_t> entry(int i) {
    return std::span<std::uint8_t>(bytes).subspan(kBlockHeaderSize + static_cast<std::size_t>(i) * record_size,
                                                  record_size);
  }
};

std::optional<LeafEntries> first_leaf_entries(RawFile& px) {
  if (px.header().index_root == 0) return std::nullopt;
  LeafEntries leaf;
  leaf.block = first_leaf(px);
  leaf.count = px.records(leaf.block);
  if (leaf.count <= 0) return std::nullopt;
  leaf.bytes = px.block(leaf.block);
  leaf.record_size = px.header().record_size;
  return leaf;
}

bool index_out_of_order(RawFile& px) {
  auto leaf = first_leaf_entries(px);
  if (!leaf || leaf->count < 2) return false;
  // Whole entries change places, so each still describes its data block rightly and only the order
  // is wrong; index_stale does the reverse. The first is copied because the next line overwrites
  // it.
  std::vector<std::uint8_t> first(leaf->entry(0).begin(), leaf->entry(0).end());
  std::copy(leaf->entry(1).begin(), leaf->entry(1).end(), leaf->entry(0).begin());
  std::copy(first.begin(), first.end(), leaf->entry(1).begin());
  px.put_block(leaf->block, std::move(leaf->bytes));
  return true;
}

bool index_zeroed_entry(RawFile& px) {
  auto leaf = first_leaf_entries(px);
  if (!leaf || leaf->count < 2) return false;
  // With at least 2 entries this is never the first (2 give entry 1, 5 give entry 2), so there is
  // one before it that the zeroed key comes out of order with.
  const auto entry = leaf->entry(leaf->count / 2);
  std::fill(entry.begin(), entry.end(), std::uint8_t{0});
  px.put_block(leaf->block, std::move(leaf->bytes));
  return true;
}

bool index_outside(RawFile& px, std::uint32_t db_blocks) {
  auto leaf = first_leaf_entries(px);
  if (!leaf) return false;
  const int key_length = static_cast<int>(leaf->record_size) - kIndexEntryTail;
  // Only the block number changes; key and record count stay. It is measured against the blocks of
  // the main file, since a leaf entry names a data block: 12 blocks give 17.
  put_entry_number(leaf->entry(0).subspan(key_length, 2),
                   static_cast<std::uint16_t>(std::min<std::uint32_t>(db_blocks + 5, 0x7FFF)));
  px.put_block(leaf->block, std::move(leaf->bytes));
  return true;
}

// The bytes of the first non-key field of a type whose range is narrower than its bytes, in the
// first record of the table, set to 0xFF.
bool value_out_of_range(RawFile& db) {
  const std::uint16_t number = db.first_with_records();
  if (number == 0) return false;
  const FileHeader& h = db.header();
  std::size_t offset = 0;
  // The offset moves on in the loop's own step, so the fields skipped by continue are counted too:
  // after fields of 4 and 20 bytes the third starts at 24.
  for (std::size_t i = 0; i < h.fields.size(); offset += h.field_lengths[i], ++i) {
    // Key fields are left alone, as a changed key would also break the order of the records and
    // their match with the index.
    if (i < h.key_field_count) continue;
    const FieldType type = h.fields[i].type;
    if (type != FieldType::Time && type != FieldType::Date && type != FieldType::Logical && type != FieldType::Number &&
        type != FieldType::Currency)
      continue;
    auto block = db.block(number);
    // For a time the four 0xFF bytes read as 2147483647 ms, far past the 86400000 ms of a day.
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(kBlockHeaderSize + offset), h.field_lengths[i],
                std::uint8_t{0xFF});
    db.put_block(number, std::move(block));
    return true;
  }
  return false;
}

// The field the module reads that is the fifth (or the last) of the table: a letter of its name
// replaced, in place in the header.
bool field_renamed(RawFile& db) {
  const auto& fields = db.header().fields;
  if (fields.empty()) return false;
  const std::string& name = fields[std::min<std::size_t>(4, fields.size() - 1)].name;
  if (name.size() < 2) return false;
  // The name is searched for with a zero byte on both sides, so that a short name is not found
  // inside a longer one.
  std::vector<std::uint8_t> wanted{0};
  wanted.insert(wanted.end(), name.begin(), name.end());
  wanted.push_back(0);
  auto& bytes = db.bytes();
  // The search ends with the header, so the same text in a record is not changed by mistake.
  const auto end = bytes.begin() + std::min<std::size_t>(bytes.size(), db.header().header_size);
  const auto at = std::search(bytes.begin(), end, wanted.begin(), wanted.end());
  if (at == end) return false;
  // The match begins at the zero byte, so at[2] is the second letter: "KundeVon" becomes
  // "KxndeVon". A letter that is already x becomes q, or nothing would change. The length stays
  // the same, so nothing after it moves.
  at[2] = at[2] == 'x' ? 'q' : 'x';
  return true;
}

}  // namespace

// A new kind needs an entry here as well as a case in damage_table; without one damage_info
// throws. The list is static, so references to its entries stay valid.
const std::vector<DamageInfo>& damage_kinds() {
  static const std::vector<DamageInfo> kinds = {
      {DamageKind::ChainLoop, "chain-loop", "the last data block links back to the first"},
      {DamageKind::PriorLoop, "prior-loop", "the first data block's previous link names the last block"},
      {DamageKind::LinkOutside, "link-outside", "the first data block links past the end of the file"},
      {DamageKind::FirstBlockOutside, "first-block-outside", "the header's first block lies past the end of the file"},
      {DamageKind::ImpossibleFill, "impossible-fill", "a data block claims more records than it can hold"},
      {DamageKind::CutShort, "cut-short", "the file ends inside the records of its last block"},
      {DamageKind::RecordCount, "record-count", "the header counts 17 records too many"},
      {DamageKind::KeyOutOfOrder, "key-out-of-order", "a record's key bytes overwritten with 0xFF"},
      {DamageKind::IndexLoop, "px-loop", "the .PX tree made 40 levels deep, its root's entries leading to the root"},
      {DamageKind::IndexLoopPastEmpty, "px-loop-past-empty",
       "as px-loop, the root's first entry leading to an empty block added to the .PX"},
      {DamageKind::IndexStale, "px-stale", "a .PX entry's count and block changed"},
      {DamageKind::IndexMissing, "px-missing", "the .PX removed"},
      {DamageKind::SecondaryLoop, "secondary-loop", "a secondary index's first block links to itself"},
      {DamageKind::MemoFileMissing, "mb-missing", "the .MB removed"},
      {DamageKind::MemoFileDamaged, "mb-damaged", "the .MB's blocks after its header overwritten with junk"},
      {DamageKind::FreeListInUse, "free-list-in-use", "the first free block names a block that holds records"},
      {DamageKind::FreeListLoop, "free-list-loop", "a free block added that links to itself"},
      {DamageKind::NegativeFill, "negative-fill", "a data block's count made negative (not the empty block's)"},
      {DamageKind::IndexOutOfOrder, "px-out-of-order", "the first two entries of a .PX block swapped"},
      {DamageKind::IndexZeroedEntry, "px-zeroed-entry", "an entry of a .PX block zeroed"},
      {DamageKind::IndexOutside, "px-outside", "a .PX entry names a block past the end of the table"},
      {DamageKind::ValueOutOfRange, "value-out-of-range", "a time, date, logical or number set to 0xFF bytes"},
      {DamageKind::FieldRenamed, "field-renamed", "a field's name in the header changed by one letter",
       FoundBy::OfficeCheck},
  };
  return kinds;
}

const DamageInfo& damage_info(DamageKind kind) {
  for (const auto& info : damage_kinds()) {
    if (info.kind == kind) return info;
  }
  throw std::logic_error("unknown damage kind");
}

// True when the damage was done. False means that the table cannot take it, for example because it
// has no such companion or too few records, and its files are as they were.
bool damage_table(const fs::path& db_file, DamageKind kind) {
  const TableLocation location = locate_beside(*posix_file_system(), db_file);
  RawFile db(db_file, 0);
  const std::uint32_t key = db.header().key;
  const auto in_db = [&](bool (*damage)(RawFile&)) {
    if (!damage(db)) return false;
    db.save();
    return true;
  };
  // The companion is opened with the main file's key. A damage function that answers false leaves
  // it unsaved.
  const auto in_companion = [&](const std::string& ext, bool (*damage)(RawFile&)) {
    const auto path = companion(location, ext);
    if (!path) return false;
    RawFile file(*path, key);
    if (!damage(file)) return false;
    file.save();
    return true;
  };
  switch (kind) {
    case DamageKind::ChainLoop: return in_db(chain_loop);
    case DamageKind::PriorLoop: return in_db(prior_loop);
    case DamageKind::LinkOutside: return in_db(link_outside);
    case DamageKind::FirstBlockOutside: return in_db(first_block_outside);
    case DamageKind::ImpossibleFill: return in_db(impossible_fill);
    case DamageKind::CutShort: return in_db(cut_short);
    case DamageKind::RecordCount: return in_db(record_count);
    case DamageKind::KeyOutOfOrder: return in_db(key_out_of_order);
    case DamageKind::IndexLoop: return in_companion("PX", index_loop);
    case DamageKind::IndexLoopPastEmpty: return in_companion("PX", index_loop_past_empty);
    case DamageKind::IndexStale: return in_companion("PX", index_stale);
    case DamageKind::IndexMissing: {
      const auto px = companion(location, "PX");
      return px && fs::remove(*px);
    }
    case DamageKind::SecondaryLoop:
      // Tries the companions whose extension begins with X one after another and stops at the
      // first that could be damaged, so one index at most is changed.
      for (const auto& [ext, path] : location.companions) {
        if (ext[0] == 'X' && in_companion(ext, chain_loop)) return true;
      }
      return false;
    case DamageKind::MemoFileMissing: {
      const auto mb = companion(location, "MB");
      return mb && fs::remove(*mb);
    }
    case DamageKind::MemoFileDamaged: {
      const auto mb = companion(location, "MB");
      if (!mb) return false;
      auto bytes = read_bytes(*mb);
      // The first 4096 bytes are kept as the header; a file no longer than that has nothing behind
      // it to overwrite. The junk goes in as it is, without scrambling.
      if (bytes.size() <= 4096) return false;
      std::fill(bytes.begin() + 4096, bytes.end(), std::uint8_t{0xEE});
      write_bytes(*mb, bytes);
      return true;
    }
    case DamageKind::FreeListInUse: return in_db(free_list_in_use);
    case DamageKind::FreeListLoop: return in_db(free_list_loop);
    case DamageKind::NegativeFill: return in_db(negative_fill);
    case DamageKind::IndexOutOfOrder: return in_companion("PX", index_out_of_order);
    case DamageKind::IndexZeroedEntry: return in_companion("PX", index_zeroed_entry);
    // Written out here because index_outside also needs the main file's block count, which
    // in_companion has no way to pass on.
    case DamageKind::IndexOutside: {
      const auto px = companion(location, "PX");
      if (!px) return false;
      RawFile file(*px, key);
      if (!index_outside(file, db.blocks())) return false;
      file.save();
      return true;
    }
    case DamageKind::ValueOutOfRange: return in_db(value_out_of_range);
    case DamageKind::FieldRenamed: return in_db(field_renamed);
  }
  return false;
}

}  // namespace tessaro_test
