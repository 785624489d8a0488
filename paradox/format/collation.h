#pragma once
// The order of keys. Encoded field bytes compare like their values (field_codec.h) except text
// under an international sort order, which compares without regard to case and accents first.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "paradox/values.h"

namespace tessaro::paradox {

enum class SortKind { Bytes, International };

// "ascii" and "DBWINUS0" (and an empty name) order text by its bytes; the others are
// international orders.
SortKind sort_kind_of(std::string_view sort_order_name);

// Where one field lies in an encoded record or key.
struct FieldSlot {
  FieldDef def;
  int offset = 0;
  int length = 0;
};

struct KeyOrder {
  std::vector<FieldSlot> slots;  // the fields compared, in order
  SortKind kind = SortKind::Bytes;
  int code_page = 1252;
};

// <0, 0, >0. Compares the first `fields` slots (all when fields < 0). Slots must lie inside both.
int compare_keys(const KeyOrder& order, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                 int fields = -1);

// Two texts in the code page (their bytes without padding) as an Alpha key field orders them.
int compare_text_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, SortKind kind, int code_page);

}  // namespace tessaro::paradox
