#pragma once
// A save refused as a whole. A value the tables cannot take as typed (characters without a fit,
// a NUL, a text longer than its field, a date, time or number that does not convert or lies
// outside its field's range), a contract for no active customer, or a write that failed (a full
// disk, a locked table) stops the save before anything is stored; the page that answers names
// each refused field by the label the form gives it and says why, and shows the form again with
// what was typed.
#include <functional>
#include <span>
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
  std::string reason;  // a German sentence for the field worker that names the field by its label
};

// Why nothing was stored: values the user can correct (answered 422), or a write that failed
// although the values were fine (answered 503: the same save may work a moment later).
enum class RefusalCause { Values, WriteFailed };

class SaveRefused : public Error {
 public:
  explicit SaveRefused(std::vector<RefusedField> fields, RefusalCause cause = RefusalCause::Values);
  const char* class_name() const noexcept override { return "ESaveRefused"; }
  const std::vector<RefusedField>& fields() const { return fields_; }
  RefusalCause cause() const { return cause_; }

 private:
  std::vector<RefusedField> fields_;
  RefusalCause cause_;
};

// The refused save of this request: why, and what was posted (shown again in the form).
struct RefusedSave {
  std::vector<RefusedField> fields;
  std::vector<std::pair<std::string, std::string>> posted;
  RefusalCause cause = RefusalCause::Values;

  static RefusedSave of(const SaveRefused& refused, std::vector<std::pair<std::string, std::string>> posted) {
    return RefusedSave{refused.fields(), std::move(posted), refused.cause()};
  }
  // The answer's status and its reason text.
  int status() const { return cause == RefusalCause::Values ? 422 : 503; }
  std::string_view status_text() const {
    return cause == RefusalCause::Values ? "Unprocessable Entity" : "Service Unavailable";
  }
  // The first posted value of that name (without regard to case); "" when none.
  std::string posted_value(std::string_view name) const;
  bool refused(std::string_view field) const;
};

// The words of a form: the label its page writes beside a field's input.
struct FieldLabel {
  std::string_view field;
  std::string_view label;
};
// The label of `field` (names compared without regard to case); the field's name when the form
// has none for it (a field a page does not show, posted all the same).
std::string label_of(std::span<const FieldLabel> labels, std::string_view field);

// Why a field refused a value, in words a field worker understands, naming the field by `label`
// ("„Name“ ist zu lang: 41 Zeichen, erlaubt sind höchstens 40."). `prefix` names text the save
// put in front of the typed value (the "http://" of a web address).
std::string reason_for(const table::TextRefused& refused, std::string_view label, std::string_view prefix = {});
std::string reason_for(const table::ValueRefused& refused, std::string_view label);

// The fields one save refuses, collected so that the page names them all at once.
class Refusals {
 public:
  using Labels = std::function<std::string(std::string_view field)>;
  explicit Refusals(Labels labels) : labels_(std::move(labels)) {}

  // Sets the field from the text as typed. A text the field cannot hold, or a value that does not
  // convert or lies outside the field's range, is noted under the field's name and the field
  // keeps its value.
  void set_text(table::Field field, std::string_view text, std::string_view prefix = {});
  void note(std::string field, std::string reason);
  std::string label(std::string_view field) const { return labels_(field); }
  bool empty() const { return fields_.empty(); }
  bool refused(std::string_view field) const;
  // SaveRefused with every noted field, when there is one.
  void throw_if_any() const;

 private:
  Labels labels_;
  std::vector<RefusedField> fields_;
};

// A write that failed (the table locked by another program, a full disk, any error of the
// post): SaveRefused with the cause WriteFailed and one line that says so for `what` ("Die
// Adresse", "Der Termin", "Der Vertrag"). The error's own text, which may name files of the
// server, is not shown.
[[noreturn]] void throw_write_failed(const std::exception& error, std::string_view what);

// What `store` returns; a DatabaseError or FileError on its way (a full disk, a locked table, a
// key taken meanwhile) becomes throw_write_failed for `what`.
template <class Store>
auto refusing_failed_writes(std::string_view what, Store&& store) {
  try {
    return store();
  } catch (const DatabaseError& error) {
    throw_write_failed(error, what);
  } catch (const FileError& error) {
    throw_write_failed(error, what);
  }
}

}  // namespace tessaro::agendo
