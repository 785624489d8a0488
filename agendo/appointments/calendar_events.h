#pragma once
// The appointments of Termin.db as calendar events (agendo/appointments/icalendar.h): who (the
// address's name) and where (its street and town) from Adressen.db, the UID from the
// appointment's key, so that a calendar that reads them again knows them again.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "agendo/appointments/icalendar.h"
#include "agendo/core/module_context.h"

namespace tessaro::agendo::appointments {

// The appointments of `employee` from `begin` to `end` (days, both included), in key order.
std::vector<CalendarEvent> employee_events(ModuleContext& ctx, std::int64_t employee, DateTime begin, DateTime end);

// The one appointment of `employee` on `day` at the start time `hh_mm` ("09:30", as the plan
// shows it) with the address `address`; nullopt when there is none.
std::optional<CalendarEvent> employee_event(ModuleContext& ctx, std::int64_t employee, DateTime day,
                                            std::string_view hh_mm, std::int64_t address);

}  // namespace tessaro::agendo::appointments
