#pragma once
// The appointment plans that replace the tag "Terminplan".
#include <string>

#include "agendo/core/module_context.h"

namespace tessaro::agendo::appointments {

// The logged-in employee's appointments from RangeBegin to RangeEnd (the Termin page).
std::string employee_plan(ModuleContext& ctx);
// The appointments with one address (single mode, with delete links) or with the addresses the
// employee may see (list mode) (the customer and address pages).
std::string address_plan(ModuleContext& ctx);

}  // namespace tessaro::agendo::appointments
