/*
 * Orders encoded keys slot by slot, the first difference deciding. Alpha slots go through
 * compare_text_bytes, which under an international order compares folded characters before raw
 * bytes; other slots compare as plain bytes.
 */
#include "paradox/format/collation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/text.h"
#include "paradox/format/code_page.h"

namespace tessaro::paradox {
namespace {

// The base letter of a Latin-1 character, upper case; other characters unchanged.
char32_t fold(char32_t c) {
  // Lower case ASCII moves up by 32, so 'a' and 'A' fold alike.
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0xC0 || c > 0xFF) return c;
  static constexpr char kBase[] =
      "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTS"   // U+00C0..U+00DF
      "AAAAAAACEEEEIIIIDNOOOOO/OUUUUYTY";  // U+00E0..U+00FF
  // ä is U+00E4, index 36, the fifth entry of the second row: 'A'. The marks * and / stand for ×
  // and ÷, which have no base letter and stay themselves.
  const char base = kBase[c - 0xC0];
  if (base == '*' || base == '/') return c;
  return static_cast<char32_t>(base);
}

std::u32string folded(std::span<const std::uint8_t> bytes, int code_page) {
  // Text ends at the first zero byte, so padding does not take part.
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  const std::string utf8 = decode_text(code_page, std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::size_t>(end - bytes.begin())));
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t c = lead;
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further
    // bytes. C3 A4 gives 3, then 3 * 64 + 0x24 = 0xE4.
    if (extra > 0) c = lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += 1 + extra;
    out += fold(c);
  }
  return out;
}

int compare_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const int result = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (result != 0) return result < 0 ? -1 : 1;
  // With an equal common part the shorter one sorts first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

SortKind sort_kind_of(std::string_view name) {
  const std::string lower = to_lower_ascii(name);
  if (lower.empty() || lower == "ascii" || lower == "dbwinus0") return SortKind::Bytes;
  return SortKind::International;
}

int compare_keys(const KeyOrder& order, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, int fields) {
  const std::size_t count = fields < 0 ? order.slots.size() : std::min<std::size_t>(fields, order.slots.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto& slot = order.slots[i];
    const auto x = a.subspan(slot.offset, slot.length);
    const auto y = b.subspan(slot.offset, slot.length);
    const int result = slot.def.type == FieldType::Alpha ? compare_text_bytes(x, y, order.kind, order.code_page)
                                                         : compare_bytes(x, y);
    if (result != 0) return result;
  }
  return 0;
}

int compare_text_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, SortKind kind, int code_page) {
  if (kind == SortKind::International) {
    const auto fa = folded(a, code_page);
    const auto fb = folded(b, code_page);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  // Texts that fold alike still need a fixed order: "A" (0x41) comes before "a" (0x61), and 0
  // means identical bytes.
  return compare_bytes(a, b);
}

}  // namespace tessaro::paradox
