#pragma once
// The decoded fields of a posted form. Looked up by name without regard to case; of several
// fields with one name the first counts; a field counts as present only when its value is not
// empty (an empty field and a missing field are the same).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"

namespace tessaro::agendo::web {

class FormFields {
 public:
  FormFields() = default;
  explicit FormFields(std::vector<std::pair<std::string, std::string>> fields) : fields_(std::move(fields)) {}

  void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

  // The value of the first field of that name; "" when there is none.
  std::string value(std::string_view name) const {
    for (const auto& [field_name, field_value] : fields_)
      if (iequals(field_name, name)) return field_value;
    return {};
  }
  // The value when present and not empty.
  std::optional<std::string> present(std::string_view name) const {
    std::string found = value(name);
    if (found.empty()) return std::nullopt;
    return found;
  }
  bool has(std::string_view name) const { return !value(name).empty(); }
  const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace tessaro::agendo::web
