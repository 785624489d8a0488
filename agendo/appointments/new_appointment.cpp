#include "agendo/appointments/new_appointment.h"

namespace agendo::appointments {

void save_appointment(ModuleContext&, const web::FormFields&) {}

}  // namespace agendo::appointments
