#include "agendo/core/save_refusal.h"

#include <algorithm>
#include <cstdio>

#include "common/text.h"
#include "common/utf8.h"

namespace tessaro::agendo {

namespace {

std::string in_quotes(std::string_view text) { return "\xE2\x80\x9E" + std::string(text) + "\xE2\x80\x9C"; }

// A typed value as a message quotes it: at most 40 characters, so that a pasted page of text
// does not fill the notice.
std::string typed_in_quotes(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::size_t at = 0;
  for (std::size_t shown = 0; at < text.size() && shown < kShown; ++shown) next_code_point(text, at);
  std::string quoted(text.substr(0, at));
  if (at < text.size()) quoted += "\xE2\x80\xA6";
  return in_quotes(quoted);
}

std::string message_of(const std::vector<RefusedField>& fields) {
  std::string message = "Save refused:";
  for (const RefusedField& field : fields) message += " " + field.field + ";";
  message.pop_back();
  return message;
}

// Characters that show nothing of their own (joiners, variation selectors, direction marks, tag
// characters): a message that listed them would show empty quotes.
bool invisible(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0000 && c <= 0xE01EF);
}

std::string code_point_name(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

std::string no_fit_reason(const std::vector<std::string>& characters, const std::string& field) {
  std::string list;
  std::size_t shown = 0;
  std::string hidden;
  for (const std::string& character : characters) {
    std::size_t at = 0;
    const std::optional<char32_t> c = next_code_point(character, at);
    if (c && at == character.size() && invisible(*c)) {
      if (hidden.empty()) hidden = code_point_name(*c);
      continue;
    }
    list += (list.empty() ? "" : ", ") + in_quotes(character);
    ++shown;
  }
  if (shown == 0)
    return field + " enthält ein unsichtbares Zeichen (" + hidden +
           "), das hier nicht gespeichert werden kann. Bitte weglassen.";
  if (shown == 1)
    return field + " enthält das Zeichen " + list +
           ", das hier nicht gespeichert werden kann. Bitte ersetzen oder weglassen.";
  return field + " enthält die Zeichen " + list +
         ", die hier nicht gespeichert werden können. Bitte ersetzen oder weglassen.";
}

std::string too_long_reason(const table::TextRefused& refused, const std::string& field, std::string_view prefix) {
  const std::string limit = ", erlaubt sind höchstens " + std::to_string(refused.limit()) + ".";
  const std::size_t typed = refused.typed();  // with the prefix, which the field holds too
  std::string reason = field + " ist zu lang: ";
  if (!prefix.empty()) reason += "mit dem vorangestellten " + in_quotes(prefix) + " ";
  reason += std::to_string(typed) + " Zeichen";
  if (typed >= refused.length() || refused.lengthened().empty()) return reason + limit;
  // The best fit wrote some characters as several ("…" as "..."): say why the count grew.
  std::string grown;
  for (const auto& c : refused.lengthened())
    grown += (grown.empty() ? "" : ", ") + in_quotes(c.typed) + " als " + in_quotes(c.stored);
  const bool several = refused.lengthened().size() > 1;
  return reason + ", gespeichert " + std::to_string(refused.length()) + ", weil " + grown +
         (several ? " gespeichert werden" : " gespeichert wird") + limit;
}

}  // namespace

SaveRefused::SaveRefused(std::vector<RefusedField> fields, RefusalCause cause)
    : Error(message_of(fields)), fields_(std::move(fields)), cause_(cause) {}

std::string RefusedSave::posted_value(std::string_view name) const {
  for (const auto& [field, value] : posted)
    if (iequals(field, name)) return value;
  return {};
}

bool RefusedSave::refused(std::string_view field) const {
  return std::any_of(fields.begin(), fields.end(), [&](const RefusedField& f) { return iequals(f.field, field); });
}

std::string label_of(std::span<const FieldLabel> labels, std::string_view field) {
  for (const FieldLabel& label : labels)
    if (iequals(label.field, field)) return std::string(label.label);
  return std::string(field);
}

std::string reason_for(const table::TextRefused& refused, std::string_view label, std::string_view prefix) {
  const std::string field = in_quotes(label);
  switch (refused.reason()) {
    case table::TextRefused::Reason::TooLong: return too_long_reason(refused, field, prefix);
    case table::TextRefused::Reason::Nul:
      return field + " enthält ein Nullzeichen, das hier nicht gespeichert werden kann. Bitte die Eingabe neu tippen.";
    case table::TextRefused::Reason::NoFit: break;
  }
  return no_fit_reason(refused.characters(), field);
}

std::string reason_for(const table::ValueRefused& refused, std::string_view label) {
  using Wanted = table::ValueRefused::Wanted;
  const std::string field = in_quotes(label) + ": ";
  const std::string typed = typed_in_quotes(refused.text());
  switch (refused.wanted()) {
    case Wanted::Date: return field + typed + " ist kein gültiges Datum (zum Beispiel 24.12.2026).";
    case Wanted::Time: return field + typed + " ist keine gültige Uhrzeit (zum Beispiel 9:30).";
    case Wanted::DateTime:
      return field + typed + " ist kein gültiges Datum mit Uhrzeit (zum Beispiel 24.12.2026 9:30).";
    case Wanted::Integer: return field + typed + " ist keine ganze Zahl.";
    case Wanted::Number:
    case Wanted::Decimal:
      return field + typed +
             " ist keine gültige Zahl (zum Beispiel 1.500,50: der Punkt trennt die Tausender, das Komma die "
             "Nachkommastellen).";
    case Wanted::Boolean: return field + typed + " ist weder „True“ noch „False“.";
    case Wanted::Bytes: return field + "der Wert ist zu lang.";
    case Wanted::InRange:
      if (refused.number() > refused.high())
        return field + typed + " ist zu groß, erlaubt sind höchstens " + std::to_string(refused.high()) + ".";
      return field + typed + " ist zu klein, erlaubt sind mindestens " + std::to_string(refused.low()) + ".";
  }
  return field + typed + " kann hier nicht gespeichert werden.";
}

void Refusals::set_text(table::Field field, std::string_view text, std::string_view prefix) {
  // A NUL ends a text in the table, and no date or number holds one: what follows it would be
  // lost, so the save refuses it whatever the field.
  if (text.find('\0') != std::string_view::npos) {
    note(field.name(), reason_for(table::TextRefused::nul(field.name()), label(field.name())));
    return;
  }
  try {
    field.set_string(text);
  } catch (const table::TextRefused& refused) {
    note(field.name(), reason_for(refused, label(field.name()), prefix));
  } catch (const table::ValueRefused& refused) {
    note(field.name(), reason_for(refused, label(field.name())));
  } catch (const ConversionError&) {
    note(field.name(),
         in_quotes(label(field.name())) + ": " + typed_in_quotes(text) + " kann hier nicht gespeichert werden.");
  }
}

void Refusals::note(std::string field, std::string reason) {
  fields_.push_back(RefusedField{std::move(field), std::move(reason)});
}

bool Refusals::refused(std::string_view field) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const RefusedField& f) { return iequals(f.field, field); });
}

void Refusals::throw_if_any() const {
  if (!fields_.empty()) throw SaveRefused(fields_);
}

void throw_write_failed(const std::exception& error, std::string_view what) {
  std::string reason = std::string(what) + " konnte nicht gespeichert werden: ";
  if (dynamic_cast<const TableLocked*>(&error) != nullptr)
    reason += "die Daten sind gerade an einem anderen Platz gesperrt. Bitte in einem Moment noch einmal speichern.";
  else
    reason +=
        "die Daten konnten nicht geschrieben werden (zum Beispiel, weil der Speicherplatz des Servers voll ist). "
        "Bitte noch einmal speichern und, wenn es wieder nicht geht, das Büro verständigen.";
  throw SaveRefused({{"", std::move(reason)}}, RefusalCause::WriteFailed);
}

}  // namespace tessaro::agendo
