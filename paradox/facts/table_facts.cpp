// pdxtool's info and dump (table_facts.h): a description of a table's files and its records as CSV.
#include <cmath>
#include <cstdio>

#include "common/errors.h"
#include "paradox/facts/tool_view.h"
#include "paradox/format/field_codec.h"
#include "paradox/format/file_names.h"
#include "paradox/format/language_driver.h"
#include "paradox/table_facts.h"

namespace tessaro::paradox {
namespace {

std::string date_text(DateTime value) {
  // Floor, not a plain cast, so that a fraction before day zero goes to the earlier day: -0.5
  // gives day -1, where a cast would give 0.
  const CivilDate date = civil_date_of_day(static_cast<std::int64_t>(std::floor(value.days)));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

std::string time_text(std::int64_t ms) {
  // A time outside the day (damage) shows as stored: hours past 23, or a sign.
  const char* sign = ms < 0 ? "-" : "";
  // From here on the value is a magnitude; the sign was put aside above, so the divisions and
  // remainders below give no negative parts.
  if (ms < 0) ms = -ms;
  char buffer[96];
  // Hours are not reduced modulo 24, which is what lets a damaged time show itself: 90000000 ms
  // prints as 25:00:00. An ordinary 3723004 ms splits into 1, 2, 3 and 4 and prints as
  // 01:02:03.004; the fraction is left off when it is zero.
  const long long h = ms / 3600000, mi = ms / 60000 % 60, s = ms / 1000 % 60, milli = ms % 1000;
  if (milli != 0) std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld.%03lld", sign, h, mi, s, milli);
  else std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld", sign, h, mi, s);
  return buffer;
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // The cast matters where char is signed: a byte of 0x80 or more would be negative and index
    // before the digits. Byte 0xAF gives "af", high half first.
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

std::string csv_quoted(const std::string& text) {
  // Text without a comma, quote or line break goes out unchanged. Anything else is wrapped in
  // quotes with its inner quotes doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string value_text(const FieldDef& field, const Value& value) {
  // Must come before the switch: std::get throws when the value does not hold the alternative that
  // the field type calls for. NULL and an empty string both come out as "".
  if (is_null(value)) return "";
  switch (field.type) {
    case FieldType::Alpha:
    case FieldType::Memo:
    case FieldType::FormattedMemo:
    case FieldType::Bcd: return std::get<std::string>(value);
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: return std::to_string(std::get<std::int64_t>(value));
    case FieldType::Number:
    case FieldType::Currency: return format_double(std::get<double>(value));
    case FieldType::Logical: return std::get<bool>(value) ? "true" : "false";
    case FieldType::Date: return date_text(std::get<DateTime>(value));
    case FieldType::Time: return time_text(time_to_milliseconds(std::get<DateTime>(value)));
    case FieldType::Timestamp: {
      const DateTime when = std::get<DateTime>(value);
      // Date and time are both cut from this one whole number of milliseconds, so they cannot
      // disagree about which day it is.
      const std::int64_t total = static_cast<std::int64_t>(timestamp_to_milliseconds(when));
      std::int64_t day = total / 86400000, ms = total % 86400000;
      // Division truncates toward zero, so a moment before day zero leaves a negative remainder. A
      // total of -1 gives day 0 and ms -1, corrected here to day -1 and 86399999, which is
      // 23:59:59.999 of the day before.
      if (ms < 0) {
        ms += 86400000;
        --day;
      }
      // Timestamp days are counted from another origin than the days date_text takes; subtracting
      // kDateOffset moves between the two.
      return date_text(DateTime{static_cast<double>(day - kDateOffset)}) + " " + time_text(ms);
    }
    // The remaining types are shown as the hex of their bytes, so their value has to hold a
    // string.
    default: return hex(std::get<std::string>(value));
  }
}

namespace {

std::string cell(const FieldDef& field, const Value& value) {
  const std::string text = value_text(field, value);
  // Only text and Bcd values go through the quoting; other types are written just as value_text
  // returns them.
  return is_text_type(field.type) || field.type == FieldType::Bcd ? csv_quoted(text) : text;
}

std::string type_text(const FieldDef& field) {
  // The enumerator's own value is the letter printed, so a type with value 'A' and size 20 reads
  // "A20". A size of 0 is left off.
  std::string text(1, static_cast<char>(field.type));
  if (field.size != 0) text += std::to_string(field.size);
  return text;
}

const char* file_type_text(FileType type) {
  switch (type) {
    case FileType::KeyedTable: return "keyed table";
    case FileType::UnkeyedTable: return "unkeyed table";
    case FileType::PrimaryIndex: return "primary index";
    default: return "secondary index";
  }
}

}  // namespace

void print_info(const std::filesystem::path& db_file, std::ostream& out, const std::vector<std::string>& passwords,
                FileSystem& files) {
  LockRegistry registry(files);
  // Kept in a local so that the lock lasts until the function returns. It is declared after the
  // registry and is therefore released before the registry is destroyed.
  const LockRegistry::Hold hold = hold_for_reading(files, registry, db_file);
  const auto snapshot = open_for_tool(files, db_file, passwords);
  const FileHeader& h = snapshot->db->header();
  out << "File: " << db_file.string() << "\n";
  out << "Type: " << file_type_text(h.file_type) << "\n";
  out << "Version byte: " << static_cast<int>(h.version) << "\n";
  out << "Header size: " << h.header_size << "\n";
  out << "Block size: " << static_cast<int>(h.block_size_kb) << " KB\n";
  out << "Record size: " << h.record_size << "\n";
  out << "Records: " << h.record_count << "\n";
  out << "Blocks: " << h.file_blocks << " (first " << h.first_block << ", last " << h.last_block << ")\n";
  // A header without a code page passes 0, which leaves the sort order's name and number to
  // decide.
  const CharacterSet character_set =
      choose_character_set(h.code_page_in_header ? h.code_page : 0, h.sort_order_name, h.sort_order);
  out << "Code page in the header: " << (h.code_page_in_header ? std::to_string(h.code_page) : "none") << "\n";
  // std::hex stays set on the stream, so std::dec has to follow or the autoinc value and the
  // counts below would print in hex.
  out << "Sort order: " << h.sort_order_name << " (0x" << std::hex << static_cast<int>(h.sort_order) << std::dec
      << ")\n";
  out << "Language driver: "
      << (character_set.driver
              ? std::string(character_set.driver->name) + " (" + std::string(character_set.driver->description) + ")"
              : std::string("unknown"))
      << "\n";
  out << "Character set: " << describe(character_set) << "\n";
  out << "Encrypted: " << (h.is_encrypted() ? "yes" : "no") << "\n";
  out << "Autoinc value: " << h.autoinc << " (next " << (h.autoinc + 1) << ")\n";
  out << "Key fields: " << snapshot->def.key_field_count << "\n";
  out << "Fields:\n";
  for (std::size_t i = 0; i < h.fields.size(); ++i) {
    // Key fields are the leading ones: with a key field count of 2, fields 1 and 2 get the star.
    // Numbers are shown from 1.
    out << "  " << (i + 1) << " " << h.fields[i].name << " " << type_text(h.fields[i])
        << (static_cast<int>(i) < snapshot->def.key_field_count ? " *" : "") << "\n";
  }
  out << "Primary index: " << (snapshot->px ? "yes" : "no") << "\n";
  for (const auto& index : snapshot->indexes) {
    out << "Secondary index " << index.def.name << " (." << index_data_extension(index.suffix) << "):";
    for (const auto& field : index.def.fields) out << " " << field;
    out << (index.def.case_insensitive ? " (case-insensitive)" : "") << "\n";
  }
  for (const auto& problem : snapshot->problems) out << "Problem: " << problem << "\n";
}

std::vector<FieldDef> table_fields(const std::filesystem::path& db_file, FileSystem& files) {
  // The snapshot is a temporary that ends with this statement, so the fields are returned by
  // value.
  return open_for_tool(files, db_file, {})->def.fields;
}

void dump_csv(const std::filesystem::path& db_file, std::ostream& out, const std::vector<std::string>& passwords,
              FileSystem& files, std::ostream& warnings) {
  LockRegistry registry(files);
  const LockRegistry::Hold hold = hold_for_reading(files, registry, db_file);
  const auto snapshot = open_for_tool(files, db_file, passwords);
  const TableFile& db = *snapshot->db;
  const auto& fields = db.header().fields;
  // Without its .MB the table's other columns are still worth having: values kept there show as
  // empty cells, and standard error says so once.
  bool any_blob = false;
  for (const auto& field : fields) any_blob = any_blob || is_blob_type(field.type);
  // The folder is looked at only when some field is of a blob type; a table without one gives no
  // warning.
  const bool blob_file_missing = any_blob && !locate_beside(files, db_file).companions.contains("MB");
  if (blob_file_missing) {
    warnings << "warning: " << db_file.filename().string()
             << ": the .MB file is missing; values kept there are dumped as empty\n";
  }
  for (std::size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << csv_quoted(fields[i].name);
  out << "\n";
  // Rows follow the block chain, then the order of records inside each block.
  for (const auto number : db.chain()) {
    const DataBlock block = db.read_block(number);
    for (int r = 0; r < block.records; ++r) {
      const auto bytes = block.record(r);
      // Gives one cell, ready for the CSV line. The blob case is tested first, then Time, which
      // bypasses decode_field; everything else is decoded and passed to cell.
      const auto text = [&](std::size_t i) {
        if (blob_file_missing && is_blob_type(fields[i].type)) {
          try {
            // Decoding is tried even without the .MB, so a value that can be read without it is
            // still shown. When the .MB is there this path is not taken, and a DatabaseError ends
            // the dump.
            return cell(fields[i], db.decode_field(bytes, i));
          } catch (const DatabaseError&) {
            return std::string();  // kept in the missing .MB
          }
        }
        if (fields[i].type == FieldType::Time) {
          // As stored: a time outside the day (damage) shows as what it is, not clamped into the day.
          const FieldSlot& slot = db.slots()[i];
          const auto ms = stored_milliseconds(bytes.subspan(slot.offset, slot.length));
          return ms ? time_text(*ms) : std::string();
        }
        return cell(fields[i], db.decode_field(bytes, i));
      };
      if (fields.size() == 1) {
        // An empty line would be no row to a CSV reader: the one empty field is written "".
        const std::string only = text(0);
        out << (only.empty() ? "\"\"" : only) << "\n";
        continue;
      }
      // The comma goes before each cell but the first, so an empty first value followed by 5 is
      // written as ",5" and the columns stay aligned.
      for (std::size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << text(i);
      out << "\n";
    }
  }
}

}  // namespace tessaro::paradox
