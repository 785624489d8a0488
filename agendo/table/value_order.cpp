/*
 * Orders field values by their sign-valued comparison. compare_values handles any pair of values,
 * and compare_prefix applies it field by field to a record and a key. compare_whole_number is the
 * shortcut for a number that is not wrapped in a Value; it answers only where
 * whole_number_constant accepts the constant.
 */
#include "agendo/table/value_order.h"

#include <string>
#include <type_traits>

#include "common/text.h"

namespace tessaro::agendo::table {

namespace {

template <typename T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Only the sign of the result counts: compare_ignoring_case is passed on as it is.
int compare_text(const std::string& a, const std::string& b, bool ignore_case) {
  if (ignore_case) return compare_ignoring_case(a, b);
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int compare_values(const Value& a, const Value& b, bool ignore_case) {
  if (a.index() == b.index()) {
    return std::visit(
        [&](const auto& x) -> int {
          using T = std::decay_t<decltype(x)>;
          const T& y = std::get<T>(b);
          if constexpr (std::is_same_v<T, std::monostate>) {
            return 0;
          } else if constexpr (std::is_same_v<T, std::string>) {
            return compare_text(x, y, ignore_case);
          } else if constexpr (std::is_same_v<T, DateTime>) {
            return three_way(x.days, y.days);
          } else {
            return three_way(x, y);
          }
        },
        a);
  }
  // Both being NULL was settled above by the equal index, so at most one side is NULL here.
  if (is_null(a)) return -1;
  if (is_null(b)) return 1;
  const auto* ai = std::get_if<std::int64_t>(&a);
  const auto* bi = std::get_if<std::int64_t>(&b);
  const auto* ad = std::get_if<double>(&a);
  const auto* bd = std::get_if<double>(&b);
  // An integer beside a double is compared as a double: 2 comes before 2.5, and 3 equals 3.0.
  if (ai && bd) return three_way(static_cast<double>(*ai), *bd);
  if (ad && bi) return three_way(*ad, static_cast<double>(*bi));
  return three_way(a.index(), b.index());
}

std::optional<std::int64_t> whole_number_constant(FieldType type, const Value& constant) {
  if (const auto* number = std::get_if<std::int64_t>(&constant); number && is_integer_type(type)) return *number;
  if (const auto* flag = std::get_if<bool>(&constant); flag && type == FieldType::Logical) return *flag ? 1 : 0;
  return std::nullopt;
}

std::optional<int> compare_whole_number(FieldType type, std::int64_t stored, bool stored_null, const Value& constant) {
  const std::optional<std::int64_t> other = whole_number_constant(type, constant);
  if (!other) return std::nullopt;
  // The constant is known to be a number here, so a NULL field always comes before it. A NULL
  // constant has already returned nullopt.
  if (stored_null) return -1;
  return three_way(stored, *other);
}

// The first differing field decides. Key values beyond the last position are ignored, and each
// position must be a valid index into the record.
int compare_prefix(const Record& record, std::span<const int> positions, std::span<const Value> key, bool ignore_case) {
  for (std::size_t i = 0; i < key.size() && i < positions.size(); ++i) {
    const int c = compare_values(record[static_cast<std::size_t>(positions[i])], key[i], ignore_case);
    if (c != 0) return c;
  }
  // Equal as far as compared: an empty key matches every record.
  return 0;
}

}  // namespace tessaro::agendo::table
