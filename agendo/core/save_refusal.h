#pragma once
// A save refused as a whole. A value the tables cannot take as typed (characters without a fit,
// a text longer than its field) or a contract for no active customer stops the save before
// anything is stored; the page that answers names each refused field and why, and shows the
// form again with what was typed.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "agendo/table/table.h"
#include "agendo/table/text_refused.h"

namespace tessaro::agendo {

struct RefusedField {
  std::string field;   // the form field's (and table field's) name
  std::string reason;  // a German sentence for the field worker that names the field
};

class SaveRefused : public Error {
 public:
  explicit SaveRefused(std::vector<RefusedField> fields);
  const char* class_name() const noexcept override { return "ESaveRefused"; }
  const std::vector<RefusedField>& fields() const { return fields_; }

 private:
  std::vector<RefusedField> fields_;
};

// The refused save of this request: why, and what was posted (shown again in the form).
struct RefusedSave {
  std::vector<RefusedField> fields;
  std::vector<std::pair<std::string, std::string>> posted;

  // The first posted value of that name (without regard to case); "" when none.
  std::string posted_value(std::string_view name) const;
  bool refused(std::string_view field) const;
};

// Why a text field refused a text, in words a field worker understands ("„Name“ ist zu lang: 41
// Zeichen, erlaubt sind höchstens 40."). `prefix` names text the save put in front of the typed
// value (the "http://" of a web address).
std::string reason_for(const table::TextRefused& refused, std::string_view prefix = {});

// The fields one save refuses, collected so that the page names them all at once.
class Refusals {
 public:
  // Sets the field from the text; a text the field cannot hold is noted under the field's name
  // and the field keeps its value. ConversionError passes through to the caller.
  void set_text(table::Field field, std::string_view text, std::string_view prefix = {});
  void note(std::string field, std::string reason);
  bool empty() const { return fields_.empty(); }
  // SaveRefused with every noted field, when there is one.
  void throw_if_any() const;

 private:
  std::vector<RefusedField> fields_;
};

}  // namespace tessaro::agendo
