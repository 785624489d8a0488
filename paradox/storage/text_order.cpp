// The engine's order of text for storages elsewhere (text_order.h): the text in the table's code
// page, compared as an Alpha key field of the table's sort order compares it.
#include "paradox/text_order.h"

#include "common/errors.h"
#include "paradox/format/code_page.h"
#include "paradox/format/collation.h"
#include "paradox/write/table_builder.h"

namespace tessaro::paradox {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

int compare_index_text(std::string_view a, std::string_view b, const TableDef& def, bool case_insensitive) {
  const std::string& name = def.sort_order.empty() ? sort_order_name_for(def.code_page) : def.sort_order;
  const SortKind kind = case_insensitive ? SortKind::International : sort_kind_of(name);
  std::string x, y;
  try {
    x = encode_text(def.code_page, a, "text");
    y = encode_text(def.code_page, b, "text");
  } catch (const ConversionError&) {
    // Text the code page cannot hold never reaches the table's files: by its bytes.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  return compare_text_bytes(bytes_of(x), bytes_of(y), kind, def.code_page);
}

}  // namespace tessaro::paradox
