#include "agendo/appointments/plan_places.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "agendo/web/html.h"

namespace tessaro::agendo::appointments {

std::string joined(std::initializer_list<std::string_view> parts, std::string_view separator) {
  std::string text;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

std::string map_service(const Settings& settings) {
  return has_safe_scheme(settings.MapUrl, {"http", "https"}) ? escape_attribute(settings.MapUrl) : std::string();
}

std::string plan_places(ModuleContext& ctx) {
  std::vector<std::int64_t> numbers;
  for (std::int64_t number : ctx.state.PlanAddresses)
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
  if (numbers.empty()) return {};

  table::Table& addresses = ctx.tables.Table2;
  addresses.set_index_name("");
  addresses.open();
  const table::Field first_name = addresses.field_by_name("Vorname");
  const table::Field name = addresses.field_by_name("Name");
  const table::Field street = addresses.field_by_name("Anschrift1");
  const table::Field postcode = addresses.field_by_name("PLZ");
  const table::Field town = addresses.field_by_name("Stadt");

  std::string html =
      "<ul class=\"orte\" aria-label=\"Adressen der Termine\" data-karte=\"" + map_service(ctx.settings) + "\">";
  for (std::int64_t number : numbers) {
    const table::Value key[] = {number};
    if (!addresses.find_key(key)) continue;
    const std::string who = joined({first_name.as_string(), name.as_string()}, " ");
    const std::string place = joined({postcode.as_string(), town.as_string()}, " ");
    const std::string address = joined({street.as_string(), place}, ", ");
    html += "<li data-lftnr=\"" + std::to_string(number) + "\" data-name=\"" + escape_attribute(who) +
            "\" data-ort=\"" + escape_attribute(town.as_string()) + "\" data-adresse=\"" + escape_attribute(address) +
            "\">" + std::to_string(number) + ": " + escape_html(joined({who, place}, ", ")) + "</li>";
  }
  return html + "</ul>";
}

}  // namespace tessaro::agendo::appointments
