#pragma once
// Reading one block-structured Paradox file (.DB, .PX, .Xnn, .Ynn...): its header, its data
// blocks (unscrambled), the block chain and the records. Nothing is read until asked for, and
// nothing read is trusted: every count, link and offset is checked against the file.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/stored_text.h"
#include "paradox/read/blob_file.h"
#include "paradox/format/collation.h"
#include "paradox/format/data_block.h"
#include "paradox/read/file_source.h"
#include "paradox/format/header.h"
#include "paradox/io/page_buffer.h"

namespace tessaro::paradox {

struct DataBlock {
  std::uint16_t number = 0;
  BlockHeader head;
  int records = 0;
  int record_size = 0;
  std::vector<std::uint8_t> bytes;       // the whole block, unscrambled; empty when it is `mapped`
  std::span<const std::uint8_t> mapped;  // the whole block where the file is mapped
  FileMapping::Hold mapping;             // keeps `mapped` in place and as it was read
  std::span<const std::uint8_t> data() const { return bytes.empty() ? mapped : std::span<const std::uint8_t>(bytes); }
  std::span<const std::uint8_t> record(int i) const {
    return data().subspan(kBlockHeaderSize + static_cast<std::size_t>(i) * record_size, record_size);
  }
};

// All blocks of a file at once (TableFile::read_block_area): the file mapped where the system
// maps files, else read into memory of its own.
struct BlockArea {
  FileMapping::Hold mapping;             // keeps `blocks` in place and as they were read, when mapped
  PageBuffer copy;                       // without a mapping
  std::span<const std::uint8_t> blocks;  // from the first block, in the one or the other
  std::size_t read = 0;                  // how many of them came from the file; the rest are zero
  // The file was shortened while mapped: what was read from it may be zeros.
  bool lost() const { return mapping.lost(); }
};

// Where a field that is read in place lies in a record: Alpha text, or a whole number or Logical
// of 1, 2 or 4 bytes (None: any other field, or one that would reach past the record).
struct InPlaceField {
  enum class Kind : std::uint8_t { None, Alpha, WholeNumber, Logical };
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  Kind kind = Kind::None;
};

// Files from this size on are mapped by TableFile::map_file.
constexpr std::uint64_t kMappedFrom = 1 << 20;

// Walks along a block chain read this much at a time.
constexpr std::size_t kReadAheadBytes = 256 * 1024;

class TableFile {
 public:
  // `mb` may be null. `key_override`: index files of a protected table are scrambled with the
  // table's key; pass it here (0 = use the file's own header).
  TableFile(std::unique_ptr<FileSource> file, std::unique_ptr<FileSource> mb = nullptr, std::uint32_t key_override = 0);

  const FileHeader& header() const { return header_; }
  const std::string& name() const { return file_->name(); }
  const FileSource& source() const { return *file_; }
  const FileSource* blob_source() const { return mb_.get(); }
  std::uint32_t key() const { return key_; }
  const std::vector<FieldSlot>& slots() const { return slots_; }
  // Per field: where it lies when it is read in place (for every record a list passes).
  const std::vector<InPlaceField>& in_place_fields() const { return in_place_fields_; }
  int record_size() const { return header_.record_size; }
  // The order of the leading `header().key_field_count` fields.
  const KeyOrder& key_order() const { return key_order_; }
  int key_length() const { return key_length_; }
  // Blocks that start inside the file (the last one may end past it).
  std::uint32_t blocks_in_file() const { return blocks_in_file_; }

  // From now on blocks are read from the file mapped into memory rather than copied, where the
  // file system maps files and the table is not protected: for a reader that keeps the file from
  // changing while it reads it (it holds the table's lock; a file shortened by another program
  // anyway gives a DatabaseError, see mapping_guard.h). The mapping becomes a copy of its own
  // before the process lets the lock go.
  void map_file();
  // A mapped file lost bytes (shortened by another program): DatabaseError.
  void check_mapping() const;

  // Block `number` (1-based), zero-filled past the end of the file. DatabaseError for a number
  // outside the file, a record count that does not fit, or records past the end of the file.
  DataBlock read_block(std::uint32_t number) const;
  // The bytes of block `number` (1-based, inside the file) unscrambled, whatever they hold: for
  // salvaging damaged blocks. `got`: how many of them the file holds (the rest is zero-filled).
  std::vector<std::uint8_t> read_raw_block(std::uint32_t number, std::size_t& got) const;
  // Up to `limit` blocks along the chain from block `number` (which is read whatever it holds),
  // the same checks as read_block. Runs of neighbouring blocks are read with one read each.
  // `spare` (optional): buffers of blocks no longer needed, used again for these.
  std::vector<DataBlock> read_chain(std::uint32_t number, std::size_t limit,
                                    std::vector<std::vector<std::uint8_t>>* spare = nullptr) const;
  // Every block of the file with one read, as stored (still scrambled), zero-filled past the end
  // of the file: blocks_in_file() * block size bytes, block n at (n - 1) * block size.
  BlockArea read_block_area() const;
  // Block `number` of the area (1-based) unscrambled in place and checked as read_block checks it
  // (DatabaseError): its header; `records` its number of records. Each block only once.
  BlockHeader open_block_in_area(BlockArea& area, std::uint32_t number, int& records) const;
  // How many blocks a walk along the chain reads at a time (kReadAheadBytes of them, at least 1).
  std::size_t blocks_per_read() const;
  // Block numbers from the first block along the next links; a loop or a link outside the file:
  // DatabaseError.
  std::vector<std::uint16_t> chain() const;
  // The values of an encoded record (blobs read from the .MB).
  Record decode(std::span<const std::uint8_t> record) const;
  // One field of an encoded record (a blob read from the .MB).
  Value decode_field(std::span<const std::uint8_t> record, std::size_t field) const;
  const BlobReader& blobs() const { return blobs_; }
  // The UTF-8 forms that decoding gives the bytes from 0x80 up in this table's code page (made
  // when first asked for), for readers that convert text fields as they copy them.
  const UpperHalfUtf8& text_forms() const;

 private:
  std::uint64_t block_start(std::uint32_t number) const {
    return header_.header_size + static_cast<std::uint64_t>(number - 1) * header_.block_size();
  }
  // Checks and unscrambles the bytes of block `number`, of which `got` came from the file.
  DataBlock parse_block(std::uint32_t number, std::vector<std::uint8_t> bytes, std::size_t got) const;
  // Block `number` where the file is mapped, checked as parse_block checks it.
  DataBlock mapped_block(std::uint32_t number) const;
  // The checks of parse_block on bytes already unscrambled: the number of records.
  int checked_record_count(std::uint32_t number, const BlockHeader& head, std::size_t size, std::size_t got) const;

  std::unique_ptr<FileSource> file_;
  std::unique_ptr<FileSource> mb_;
  FileHeader header_;
  std::uint32_t key_ = 0;
  std::vector<FieldSlot> slots_;
  std::vector<InPlaceField> in_place_fields_;
  KeyOrder key_order_;
  int key_length_ = 0;
  std::uint32_t blocks_in_file_ = 0;
  BlobReader blobs_;
  std::shared_ptr<const FileMapping> mapping_;  // map_file()
  mutable std::unique_ptr<const UpperHalfUtf8> text_forms_;
};

}  // namespace tessaro::paradox
