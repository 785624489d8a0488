#include "agendo/appointments/appointment_plan.h"

namespace agendo::appointments {

std::string employee_plan(ModuleContext&) { return {}; }
std::string address_plan(ModuleContext&) { return {}; }

}  // namespace agendo::appointments
