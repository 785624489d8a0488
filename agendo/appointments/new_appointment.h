#pragma once
// Saving the posted new-appointment form into Termin.db.
#include "agendo/core/module_context.h"
#include "agendo/web/form_fields.h"

namespace tessaro::agendo::appointments {

// Appends the appointment of the form for the logged-in employee. A text the table cannot hold
// (no fit in its code page, too long): SaveRefused naming every such field, nothing stored.
// Other errors (conversion, key violation, table) are not caught: the request ends with the
// error answer, nothing stored.
void save_appointment(ModuleContext& ctx, const web::FormFields& form);

}  // namespace tessaro::agendo::appointments
