/*
 * Gives checked access to one block-structured file. The constructor decodes the header once and
 * derives from it the field offsets, the key layout and the number of blocks, on which later reads
 * rely. A DataBlock comes either from file reads, copied and unscrambled, or, once map_file has
 * succeeded, straight from the mapping. Both paths check the block number against blocks_in_file_
 * and the record count through checked_record_count before the block is returned. For a pass over
 * the whole file, read_block_area comes first and open_block_in_area then prepares each block,
 * once, because it unscrambles in place.
 */
#include "paradox/read/table_file.h"

#include <algorithm>
#include <array>

#include "paradox/format/code_page.h"
#include "paradox/format/encryption.h"
#include "paradox/format/field_codec.h"

namespace tessaro::paradox {
namespace {

// The header area: its first 0x800 bytes say how long it is.
FileHeader read_header(const FileSource& file) {
  std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(file.size(), 0x800));
  bytes.resize(file.read_at(0, bytes));
  if (bytes.size() >= 4) {
    // The length is little-endian in bytes 2 and 3: 00 10 gives 0x1000, so 4096 bytes are read
    // again from the start, or as many as the file has.
    const std::size_t size = static_cast<std::size_t>(bytes[2] | (bytes[3] << 8));
    if (size > bytes.size() && file.size() > bytes.size()) {
      bytes.resize(std::min<std::uint64_t>(file.size(), size));
      bytes.resize(file.read_at(0, bytes));
    }
  }
  return decode_header(bytes, file.name());
}

}  // namespace

// Members are initialised in declaration order, and this depends on it: header_ reads through
// file_, key_ may come from header_, and blobs_ takes both mb_ and key_. Moving a declaration in
// the class could hand one of them an unset value.
TableFile::TableFile(std::unique_ptr<FileSource> file, std::unique_ptr<FileSource> mb, std::uint32_t key_override)
    : file_(std::move(file)),
      mb_(std::move(mb)),
      header_(read_header(*file_)),
      key_(key_override != 0 ? key_override : header_.key),
      blobs_(mb_.get(), key_) {
  int offset = 0;
  for (std::size_t i = 0; i < header_.fields.size(); ++i) {
    // Fields lie back to back: lengths 10, 4 and 2 give offsets 0, 10 and 14.
    slots_.push_back(FieldSlot{header_.fields[i], offset, header_.field_lengths[i]});
    offset += header_.field_lengths[i];
  }
  for (const FieldSlot& slot : slots_) {
    // The entry is added before the tests, so in_place_fields_ keeps the same index as slots_; a
    // field that is skipped stays Kind::None.
    InPlaceField& place = in_place_fields_.emplace_back();
    if (slot.offset < 0 || slot.length <= 0 || slot.offset + slot.length > header_.record_size) continue;
    const FieldType type = slot.def.type;
    const bool whole_number = holds_whole_number(type) && (slot.length == 1 || slot.length == 2 || slot.length == 4);
    if (type != FieldType::Alpha && !whole_number) continue;
    place.offset = static_cast<std::uint32_t>(slot.offset);
    place.length = static_cast<std::uint32_t>(slot.length);
    place.kind = type == FieldType::Alpha     ? InPlaceField::Kind::Alpha
                 : type == FieldType::Logical ? InPlaceField::Kind::Logical
                                              : InPlaceField::Kind::WholeNumber;
  }
  key_order_.kind = sort_kind_of(header_.sort_order_name);
  key_order_.code_page = header_.code_page;
  // In an index tree every field belongs to the key, otherwise only the leading ones do.
  const std::size_t key_fields = header_.is_index_tree() ? slots_.size() : header_.key_field_count;
  key_order_.slots.assign(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(key_fields));
  for (const auto& slot : key_order_.slots) key_length_ += slot.length;
  if (file_->size() > header_.header_size) {
    const std::uint64_t data = file_->size() - header_.header_size;
    // Rounds up so that a cut-off last block counts: 10240 bytes of data in blocks of 4096 give 3.
    // The cap keeps block numbers within the 16 bits in which DataBlock::number and chain() store
    // them.
    blocks_in_file_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>((data + header_.block_size() - 1) / header_.block_size(), 0xFFFF));
  }
}

void TableFile::map_file() {
  // A scrambled file stays on the reading path, since unscrambling has to write and the mapping is
  // handed out as const bytes.
  if (mapping_ || key_ != 0 || blocks_in_file_ == 0) return;
  // Only a file of whole blocks, as large as when it was opened: then every mapped byte is one
  // the reads would give. A small file costs less to read than to map.
  const std::uint64_t length = block_start(blocks_in_file_ + 1);
  // The length is where the last block ends. When that block is cut off, the file is smaller than
  // this and is not mapped.
  if (file_->size() != length || length < kMappedFrom) return;
  mapping_ = file_->map(static_cast<std::size_t>(length));
  if (mapping_ && mapping_->file_bytes() != length) mapping_.reset();
}

void TableFile::check_mapping() const {
  if (mapping_ && mapping_->lost())
    throw DatabaseError(name() + ": the file was shortened by another program while it was read");
}

DataBlock TableFile::mapped_block(std::uint32_t number) const {
  check_mapping();
  DataBlock block;
  block.number = static_cast<std::uint16_t>(number);
  block.record_size = header_.record_size;
  const auto start = static_cast<std::size_t>(block_start(number));
  block.mapped = mapping_->bytes().subspan(start, header_.block_size());
  block.mapping = FileMapping::hold(mapping_, start, header_.block_size());
  block.head = BlockHeader::decode(block.mapped);
  // Size and available bytes are the same here, as map_file takes only files of whole blocks, so
  // the check for records past the end of the file cannot fire.
  block.records = checked_record_count(number, block.head, block.mapped.size(), block.mapped.size());
  return block;
}

DataBlock TableFile::read_block(std::uint32_t number) const {
  if (number == 0 || number > blocks_in_file_) {
    throw_corrupt(FilePlace{name(), number, -1},
                  "block number outside the file (the file has " + std::to_string(blocks_in_file_) + " blocks)");
  }
  if (mapping_) return mapped_block(number);
  std::vector<std::uint8_t> bytes(header_.block_size(), 0);
  const std::size_t got = file_->read_at(block_start(number), bytes);
  return parse_block(number, std::move(bytes), got);
}

std::vector<std::uint8_t> TableFile::read_raw_block(std::uint32_t number, std::size_t& got) const {
  if (number == 0 || number > blocks_in_file_) {
    throw_corrupt(FilePlace{name(), number, -1},
                  "block number outside the file (the file has " + std::to_string(blocks_in_file_) + " blocks)");
  }
  std::vector<std::uint8_t> bytes(header_.block_size(), 0);
  got = file_->read_at(block_start(number), bytes);
  // No record count is checked here, so a block that parse_block would reject still comes back.
  if (key_ != 0) unscramble_block(bytes, key_, number);
  return bytes;
}

// Follows the links without looking for loops: the limit is what ends a walk in a circle, while
// chain() reports one.
std::vector<DataBlock> TableFile::read_chain(std::uint32_t number, std::size_t limit,
                                             std::vector<std::vector<std::uint8_t>>* spare) const {
  std::vector<DataBlock> blocks;
  if (mapping_) {
    // Nothing to read: the blocks are where the file is mapped. Each one handed out is held (and
    // copied should a lock go while it is), so no more than a read would bring.
    while (number != 0 && blocks.size() < limit) {
      if (number > blocks_in_file_) {
        if (blocks.empty()) read_block(number);  // reports the bad number
        break;                                   // a bad link further on is reported when the walk gets there
      }
      blocks.push_back(mapped_block(number));
      number = blocks.back().head.next;
    }
    return blocks;
  }
  const std::size_t block_size = header_.block_size();
  std::size_t run = 4;  // grows while the chain keeps to neighbouring blocks
  while (number != 0 && blocks.size() < limit) {
    if (number > blocks_in_file_) {
      if (blocks.empty()) read_block(number);  // reports the bad number
      break;                                   // a bad link further on is reported when the walk gets there
    }
    // The run stays within the limit and the file. With a limit of 64 and an unbroken chain of
    // neighbours the reads take 4, 8, 16, 32 and then the last 4 blocks.
    const std::size_t count = std::min({run, limit - blocks.size(), std::size_t{blocks_in_file_ - number + 1}});
    // Straight into the blocks' own buffers, with one read for the run.
    std::vector<std::vector<std::uint8_t>> buffers(count);
    for (auto& buffer : buffers) {
      if (spare != nullptr && !spare->empty()) {
        buffer = std::move(spare->back());
        spare->pop_back();
      }
      buffer.resize(block_size);
    }
    std::vector<std::span<std::uint8_t>> parts(buffers.begin(), buffers.end());
    const std::size_t got = file_->read_parts_at(block_start(number), parts);
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t from = i * block_size;
      const std::size_t have = got > from ? std::min(got - from, block_size) : 0;
      // A reused buffer still holds its former block, so the part the read did not reach must be
      // cleared. With 10000 bytes read in blocks of 4096, the third block has 1808 and the fourth
      // none.
      if (have < block_size) std::fill(buffers[i].begin() + static_cast<std::ptrdiff_t>(have), buffers[i].end(), 0);
      blocks.push_back(parse_block(number + static_cast<std::uint32_t>(i), std::move(buffers[i]), have));
      ++used;
      // Blocks read ahead but not linked next are dropped unparsed, so damage in them raises no
      // error here.
      if (blocks.back().head.next != number + i + 1) break;
    }
    // A run cut short means the chain jumped or ended, and a further read takes one block; a run
    // used to its end doubles, even if its last link leads elsewhere.
    const std::uint32_t next = blocks.back().head.next;
    // Never more than the limit: a chain that keeps linking to the same block would double the
    // run until it wrapped round to nothing read at all.
    run = used == count ? std::min(run * 2, limit) : 1;
    number = next;
  }
  return blocks;
}

std::size_t TableFile::blocks_per_read() const {
  return std::max<std::size_t>(1, kReadAheadBytes / static_cast<std::size_t>(header_.block_size()));
}

DataBlock TableFile::parse_block(std::uint32_t number, std::vector<std::uint8_t> bytes, std::size_t got) const {
  DataBlock block;
  block.number = static_cast<std::uint16_t>(number);
  block.record_size = header_.record_size;
  block.bytes = std::move(bytes);
  // Must come before the decoding, because the block header is scrambled along with the records.
  if (key_ != 0) unscramble_block(block.bytes, key_, number);
  block.head = BlockHeader::decode(block.bytes);
  block.records = checked_record_count(number, block.head, block.bytes.size(), got);
  return block;
}

int TableFile::checked_record_count(std::uint32_t number, const BlockHeader& head, std::size_t size,
                                    std::size_t got) const {
  FilePlace place{name(), number, static_cast<std::int64_t>(block_start(number))};
  const int records = head.record_count(header_.record_size);
  // The count must fit the block first, then the bytes the file really holds. With records of 100
  // bytes, 20 of them need 2000 bytes after the block header: a 4096-byte block passes the first
  // test, but if only 1500 bytes were read the second fails.
  if (records < 0 || kBlockHeaderSize + static_cast<std::size_t>(records) * header_.record_size > size) {
    place.offset += 4;
    throw_corrupt(place, "invalid record count (last record offset " + std::to_string(head.last_record_offset) + ")");
  }
  const std::size_t needed = kBlockHeaderSize + static_cast<std::size_t>(records) * header_.record_size;
  if (got < needed) {
    throw_corrupt(place, "the file ends inside the block's records");
  }
  return records;
}

BlockArea TableFile::read_block_area() const {
  BlockArea area;
  const std::size_t size = std::size_t{blocks_in_file_} * header_.block_size();
  if (size == 0) return area;
  const std::size_t start = block_start(1);
  if (mapping_) {
    // The file's pages where the system keeps them: no copy, no memory to clear.
    area.mapping = FileMapping::hold(mapping_, start, size);
    area.blocks = mapping_->bytes().subspan(start, size);
    area.read = size;
    return area;
  }
  area.copy = PageBuffer(size);
  area.read = file_->read_at(start, area.copy.bytes());
  area.blocks = area.copy.bytes();
  return area;
}

// Calling this twice for a block of a protected file would unscramble bytes that are already plain
// and ruin them.
BlockHeader TableFile::open_block_in_area(BlockArea& area, std::uint32_t number, int& records) const {
  if (number == 0 || number > blocks_in_file_) read_block(number);  // reports the bad number
  const std::size_t block_size = header_.block_size();
  const std::size_t from = static_cast<std::size_t>(number - 1) * block_size;
  // A file with a key is never mapped, so the bytes are in copy, and blocks views the same memory.
  if (key_ != 0) unscramble_block(area.copy.bytes().subspan(from, block_size), key_, number);
  const auto bytes = area.blocks.subspan(from, block_size);
  const BlockHeader head = BlockHeader::decode(bytes);
  const std::size_t got = area.read > from ? std::min(area.read - from, block_size) : 0;
  records = checked_record_count(number, head, block_size, got);
  return head;
}

std::vector<std::uint16_t> TableFile::chain() const {
  std::vector<std::uint16_t> blocks;
  std::vector<bool> seen(blocks_in_file_ + 1, false);
  std::uint32_t number = header_.first_block;
  if (header_.first_block == 0) return blocks;
  while (number != 0) {
    if (number > blocks_in_file_) {
      // The error names the block holding the bad link, or -1 when the header's first block is
      // itself out of range.
      throw_corrupt(FilePlace{name(), blocks.empty() ? -1 : blocks.back(), -1},
                    "link to block " + std::to_string(number) + " outside the file");
    }
    if (seen[number]) {
      throw_corrupt(FilePlace{name(), number, -1}, "the block chain runs in a loop");
    }
    seen[number] = true;
    blocks.push_back(static_cast<std::uint16_t>(number));
    std::array<std::uint8_t, 256> first{};
    // Without a key the block header is enough to find the next link. A scrambled block is read
    // whole before its header can be decoded, and read_block then checks its record count too.
    if (key_ == 0) {
      file_->read_at(block_start(number), std::span<std::uint8_t>(first.data(), kBlockHeaderSize));
      number = BlockHeader::decode(first).next;
    } else {
      number = read_block(number).head.next;
    }
  }
  return blocks;
}

Record TableFile::decode(std::span<const std::uint8_t> record) const {
  Record values;
  values.reserve(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) values.push_back(decode_field(record, i));
  return values;
}

const UpperHalfUtf8& TableFile::text_forms() const {
  if (!text_forms_) {
    const int code_page = header_.code_page;
    text_forms_ = std::make_unique<const UpperHalfUtf8>(
        [code_page](std::string_view byte) { return decode_text(code_page, byte); });
  }
  return *text_forms_;
}

Value TableFile::decode_field(std::span<const std::uint8_t> record, std::size_t field) const {
  const FieldSlot& slot = slots_[field];
  // The record must span at least record_size bytes, as DataBlock::record gives it. For a blob
  // these bytes are what blobs_ gets to fetch the value.
  const auto bytes = record.subspan(slot.offset, slot.length);
  if (is_blob_type(slot.def.type)) return blob_value(slot.def, blobs_.read(slot.def, bytes), header_.code_page);
  return decode_value(slot.def, bytes, header_.code_page);
}

}  // namespace tessaro::paradox
