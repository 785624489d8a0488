#pragma once
// Who and where the appointments of a plan are: the tag "Terminorte", placed after "Terminplan".
// A list of the addresses the plan listed (number, name, postcode and town), which the page's
// script puts beside the numbers of the plan's rows; each item names its full address for a link
// to the map service (the setting MapUrl) when that is an http or https address.
#include <initializer_list>
#include <string>
#include <string_view>

#include "agendo/core/module_context.h"

namespace tessaro::agendo::appointments {

// "<ul class="orte" ...><li data-lftnr=...>...</li>...</ul>", each address once, in the order of
// the plan; empty when no plan came before or it listed nothing. Addresses are looked up in
// Adressen.db on its primary index (a filter an earlier tag set stays in force).
std::string plan_places(ModuleContext& ctx);

// The parts that are not empty, joined by `separator` ("Hans" "" "Müller" -> "Hans Müller").
std::string joined(std::initializer_list<std::string_view> parts, std::string_view separator);

// The map service's address as the page may carry it (escaped), or empty when it is no http or
// https address.
std::string map_service(const Settings& settings);

}  // namespace tessaro::agendo::appointments
