#include "agendo/core/save_refusal.h"

#include "common/text.h"

namespace tessaro::agendo {

namespace {

std::string in_quotes(std::string_view text) { return "\xE2\x80\x9E" + std::string(text) + "\xE2\x80\x9C"; }

std::string message_of(const std::vector<RefusedField>& fields) {
  std::string message = "Save refused:";
  for (const RefusedField& field : fields) message += " " + field.field + ";";
  message.pop_back();
  return message;
}

}  // namespace

SaveRefused::SaveRefused(std::vector<RefusedField> fields) : Error(message_of(fields)), fields_(std::move(fields)) {}

std::string RefusedSave::posted_value(std::string_view name) const {
  for (const auto& [field, value] : posted)
    if (iequals(field, name)) return value;
  return {};
}

bool RefusedSave::refused(std::string_view field) const {
  for (const RefusedField& refused_field : fields)
    if (iequals(refused_field.field, field)) return true;
  return false;
}

std::string reason_for(const table::TextRefused& refused, std::string_view prefix) {
  const std::string field = in_quotes(refused.field());
  if (refused.reason() == table::TextRefused::Reason::TooLong) {
    std::string reason = field + " ist zu lang: ";
    if (!prefix.empty()) reason += "mit dem vorangestellten " + in_quotes(prefix) + " ";
    return reason + std::to_string(refused.length()) + " Zeichen, erlaubt sind höchstens " +
           std::to_string(refused.limit()) + ".";
  }
  const auto& characters = refused.characters();
  std::string list;
  for (const std::string& c : characters) list += (list.empty() ? "" : ", ") + in_quotes(c);
  if (characters.size() == 1)
    return field + " enthält das Zeichen " + list +
           ", das hier nicht gespeichert werden kann. Bitte ersetzen oder weglassen.";
  return field + " enthält die Zeichen " + list +
         ", die hier nicht gespeichert werden können. Bitte ersetzen oder weglassen.";
}

void Refusals::set_text(table::Field field, std::string_view text, std::string_view prefix) {
  try {
    field.set_string(text);
  } catch (const table::TextRefused& refused) {
    note(field.name(), reason_for(refused, prefix));
  }
}

void Refusals::note(std::string field, std::string reason) {
  fields_.push_back(RefusedField{std::move(field), std::move(reason)});
}

void Refusals::throw_if_any() const {
  if (!fields_.empty()) throw SaveRefused(fields_);
}

}  // namespace tessaro::agendo
