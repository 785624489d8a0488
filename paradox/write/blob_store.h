#pragma once
// The .MB file changed in place (blob_file.h describes its blocks). A new value longer than its
// record's leading bytes goes into new blocks at the end of the file (values over 2 KB and
// graphics: blocks of their own), or into a free slot of the last block when that is a block of
// small values with room. A value that is replaced or deleted is released: its own blocks are
// marked free (type 4), its slot in a block of small values is cleared. Released space is not
// reused until the table is rebuilt. The file is created with the first value that needs it.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "paradox/read/blob_file.h"
#include "paradox/write/change_set.h"

namespace tessaro::paradox {

class BlobStore {
 public:
  BlobStore(ChangeSet& change, int file, std::uint32_t key);

  // The stored bytes of the blob field in `slot` ("" = NULL), pending changes included.
  std::string read(const FieldDef& field, std::span<const std::uint8_t> slot);
  BlobPointer add(std::span<const std::uint8_t> content, FieldType type);
  // Releases the value of a blob field's slot (a value kept in the record needs nothing).
  void release(std::span<const std::uint8_t> slot);
  void flush();

 private:
  std::vector<std::uint8_t>& block(std::size_t number);   // unscrambled
  std::vector<std::uint8_t>& modify(std::size_t number);  // the same, to be written
  std::size_t blocks_in_file() const;
  std::uint16_t next_modification();

  ChangeSet& change_;
  int file_;
  std::uint32_t key_;
  std::unique_ptr<FileSource> source_;
  std::map<std::size_t, std::vector<std::uint8_t>> blocks_;
  std::set<std::size_t> changed_;
};

}  // namespace tessaro::paradox
