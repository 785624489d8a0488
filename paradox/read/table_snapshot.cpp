/*
 * Opens a table's files into one TableSnapshot. The .DB comes first together with its .MB, because
 * the key, key field count and code page in its header govern what follows; the file type and
 * password are checked next, and only then are the .PX and the secondary indexes of a keyed table
 * opened. Trouble with the .DB ends the call with an exception, while a .PX or index that raises a
 * DatabaseError is noted in problems and left out.
 */
#include "paradox/read/table_snapshot.h"

#include <algorithm>
#include <cerrno>

#include "common/errors.h"
#include "common/text.h"
#include "paradox/format/encryption.h"
#include "paradox/format/file_names.h"

namespace tessaro::paradox {
namespace {

// Null means the folder listing had no such file; a failure to open a listed one is left to the
// caller to handle.
std::unique_ptr<FileSource> open_optional(FileSystem& fs, const TableLocation& location, const std::string& ext) {
  const auto it = location.companions.find(ext);
  if (it == location.companions.end()) return nullptr;
  return open_file_source(fs, it->second);
}

}  // namespace

std::shared_ptr<TableSnapshot> open_snapshot(FileSystem& fs, const TableLocation& location,
                                             const std::vector<std::string>& passwords, bool require_password) {
  auto snapshot = std::make_shared<TableSnapshot>();
  snapshot->location = location;
  auto db_source = open_file_source(fs, location.db);
  std::unique_ptr<FileSource> mb;
  try {
    mb = open_optional(fs, location, "MB");
    if (mb && mb->size() <= kBlobFileKeptInMemory) {
      // Read now, under the lock the caller holds: blob values then come from this state of
      // the .MB whenever they are decoded, with no lock and no read of their own.
      const std::string name = mb->name();
      // The name is copied first because assigning to mb destroys the source it came from.
      mb = memory_file_source(name, read_all(*mb));
      snapshot->blobs_in_memory = true;
    }
  } catch (const FileSystemError& error) {
    // Memos that cannot be read: better no table than memos said to be missing. (A .MB gone
    // since the folder was listed is missing.)
    if (error.error_number() != ENOENT) throw;
    snapshot->problems.push_back(error.what());
  } catch (const DatabaseError& error) {
    snapshot->problems.push_back(error.what());
  }
  snapshot->db = std::make_unique<TableFile>(std::move(db_source), std::move(mb));
  const auto left_out = [&](const DatabaseError& error) {
    snapshot->problems.push_back(error.what());
    // FileSystemError derives from DatabaseError, so the cast tells an I/O failure from a file
    // with bad contents.
    if (dynamic_cast<const FileSystemError*>(&error) != nullptr) snapshot->unreadable.push_back(error.what());
  };
  const TableFile& db = *snapshot->db;
  const FileHeader& h = db.header();
  if (h.file_type != FileType::KeyedTable && h.file_type != FileType::UnkeyedTable) {
    throw_corrupt(FilePlace{db.name(), -1, 4}, "not a table file");
  }
  // Passwords that are given are checked even when require_password is false.
  if (h.is_encrypted() && (require_password || !passwords.empty())) {
    const bool known =
        std::any_of(passwords.begin(), passwords.end(), [&](const std::string& p) { return password_key(p) == h.key; });
    if (!known) throw DatabaseError(db.name() + ": the table is password-protected; no valid password given");
  }
  TableDef& def = snapshot->def;
  def.fields = h.fields;
  def.key_field_count = h.file_type == FileType::KeyedTable ? h.key_field_count : 0;
  def.code_page = h.code_page;
  def.sort_order = h.sort_order_name;
  def.block_size_kb = h.block_size_kb;
  if (def.key_field_count > 0) {
    try {
      if (auto px = open_optional(fs, location, "PX")) {
        snapshot->px =
            std::make_unique<IndexTreeReader>(std::make_unique<TableFile>(std::move(px), nullptr, h.key), db);
      }
    } catch (const DatabaseError& error) {
      left_out(error);
    }
    for (const auto& [ext, path] : location.companions) {
      const auto suffix = index_suffix_of(ext);
      if (!suffix) continue;
      try {
        SecondaryIndex index;
        index.suffix = *suffix;
        index.data = std::make_unique<TableFile>(open_file_source(fs, path), nullptr, h.key);
        index.def = read_index_definition(*index.data, db);
        // Of two indexes with the same name, without regard to case, the first in extension order
        // stays; the later one is skipped without an entry in problems.
        if (std::any_of(snapshot->indexes.begin(), snapshot->indexes.end(),
                        [&](const SecondaryIndex& other) { return iequals(other.def.name, index.def.name); })) {
          continue;
        }
        // The definition is copied before the move below empties index, and both lists keep the
        // same order.
        def.indexes.push_back(index.def);
        snapshot->indexes.push_back(std::move(index));
      } catch (const DatabaseError& error) {
        left_out(error);
      }
    }
  }
  return snapshot;
}

}  // namespace tessaro::paradox
