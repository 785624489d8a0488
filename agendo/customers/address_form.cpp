// The address form's tags: the fields of the edited address, the two select boxes and the two
// checkbox values.
#include <algorithm>
#include <array>
#include <optional>

#include "common/errors.h"
#include "agendo/web/html.h"
#include "common/text.h"
#include "agendo/core/save_refusal.h"
#include "agendo/customers/customer_tags.h"

namespace tessaro::agendo::customers {

namespace {

constexpr std::array<std::string_view, 3> kCountries{"D", "CH", "A"};
constexpr std::array<std::string_view, 5> kSalutations{"Herr", "Frau", "Dr.", "Frl.", "Firma"};

std::optional<int> field_position(table::Table& addresses, std::string_view name) {
  for (int position = 0; position < addresses.field_count(); ++position)
    if (iequals(addresses.field(position).name(), name)) return position;
  return std::nullopt;
}

// Puts Adressen.db on the edited address, or for a new address on the most recently created one,
// and for an edited address takes the value of the field the tag names. True when the table
// stands on a record whose values the form may offer; false for an address that no longer
// exists, so that the form then preselects nothing.
bool position_on_address(ModuleContext& ctx, std::string_view tag, std::string& replacement) {
  table::Table& addresses = ctx.tables.Table2;
  if (!addresses.active()) addresses.open();
  if (ctx.state.CurrentLftNr == 0) {
    addresses.last();
    return !addresses.is_empty();
  }
  // A failed lookup or field read leaves the tag as the request values made it.
  try {
    const table::Value key[] = {ctx.state.CurrentLftNr};
    if (!addresses.find_key(key)) return false;
  } catch (const Error&) {
    return false;
  }
  try {
    if (const auto position = field_position(addresses, tag))
      replacement = escape_attribute(addresses.field(*position).as_string());
  } catch (const Error&) {
  }
  return true;
}

// The box offers its fixed options, and marks the current value. A value the list lacks (an
// empty one, "Prof.", "NL", another case) comes first as an option of its own, marked, so that a
// form posted back untouched stores what was stored.
template <std::size_t N>
std::string select_box(std::string_view name, const std::array<std::string_view, N>& options,
                       std::string_view current) {
  std::string html = "<select size=\"1\" name=\"" + std::string(name) + "\">";
  if (std::find(options.begin(), options.end(), current) == options.end())
    html += "<option value=\"" + escape_attribute(current) + "\" selected>" + escape_html(current) + "</option>";
  for (std::string_view option : options) {
    html += "<option value=\"" + std::string(option) + "\"";
    if (current == option) html += " selected";
    html += ">" + std::string(option) + "</option>";
  }
  html += "</select>";
  return html;
}

// Written after "value=" of a checkbox: the box posts "ON" when ticked.
std::string checkbox_value(bool ticked) { return ticked ? "\"ON\" checked" : "\"ON\""; }

// The form of a refused save again: every field shows what was posted for it, the boxes what
// was chosen.
std::optional<std::string> posted_tag(ModuleContext& ctx, std::string_view tag) {
  const RefusedSave& refused = *ctx.state.Refused;
  if (tag == "LandBox") return select_box("Land", kCountries, refused.posted_value("Land"));
  if (tag == "AnredeBox") return select_box("Anrede", kSalutations, refused.posted_value("Anrede"));
  if (tag == "Kunde") return checkbox_value(refused.posted_value("Kunde") == "ON");
  if (tag == "Gewerbe") return checkbox_value(refused.posted_value("Gewerbe") == "ON");
  table::Table& addresses = ctx.tables.Table2;
  if (!addresses.active()) addresses.open();
  if (tag == "KundenNr" || field_position(addresses, tag)) return escape_attribute(refused.posted_value(tag));
  return std::nullopt;
}

}  // namespace

std::string address_form_tag(ModuleContext& ctx, std::string_view tag, std::string replacement) {
  if (ctx.state.Refused) {
    if (auto posted = posted_tag(ctx, tag)) return std::move(*posted);
    return replacement;
  }
  table::Table& addresses = ctx.tables.Table2;
  const bool on_address = position_on_address(ctx, tag, replacement);
  // Without an address to show (one that no longer exists, an empty table) the boxes mark their
  // empty option.
  auto current_text = [&](std::string_view field) -> std::string {
    if (!on_address) return std::string();
    return addresses.field_by_name(field).as_string();
  };

  // A new address starts with no salutation and not as a customer: the newest address's choices
  // would make prospects customers unseen (and use up customer numbers).
  const bool new_address = ctx.state.CurrentLftNr == 0;
  if (tag == "LandBox") return select_box("Land", kCountries, current_text("Land"));
  if (tag == "AnredeBox")
    return select_box("Anrede", kSalutations, new_address ? std::string() : current_text("Anrede"));
  if (tag == "Kunde")
    return checkbox_value(!new_address && on_address && addresses.field_by_name("KundenNr").as_integer() != 0);
  if (tag == "Gewerbe") return checkbox_value(on_address && addresses.field_by_name("Gewerbe").as_boolean());
  return replacement;
}

}  // namespace tessaro::agendo::customers
