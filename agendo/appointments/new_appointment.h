#pragma once
// Saving the posted new-appointment form into Termin.db.
#include <span>

#include "agendo/core/module_context.h"
#include "agendo/core/save_refusal.h"
#include "agendo/web/form_fields.h"

namespace tessaro::agendo::appointments {

// Appends the appointment of the form for the logged-in employee. The same appointment posted
// again (a double tap, a reload after saving) is stored once and answers as the first save did.
// SaveRefused, with nothing stored: a value the table cannot take as typed (a text it cannot
// hold, a date or time that does not convert), no address or one that does not exist, another
// appointment with the same address at the same time, or a write that failed.
void save_appointment(ModuleContext& ctx, const web::FormFields& form);

// The labels of the new-appointment form ("formulare/neuertermin.htm") by field name, in which
// its refusals name the fields.
std::span<const FieldLabel> appointment_form_labels();

}  // namespace tessaro::agendo::appointments
