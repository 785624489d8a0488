#pragma once
// Storing a posted address (new, changed, or a duplicate of an existing one), the customer number
// assignment and the journal row.
#include <span>

#include "agendo/core/module_context.h"
#include "agendo/core/save_refusal.h"
#include "agendo/web/form_fields.h"

namespace tessaro::agendo::customers {

// Called after a successful login when "Anfrage" is "Speichern" and "Name" is not empty.
// Updates ctx.state.CurrentLftNr to the stored address. SaveRefused, with nothing stored: a value
// the table cannot take as typed (a text it cannot hold, also with the "http://" the web address
// gets; a birthday or number that does not convert), no free customer number left in the
// employee's range for an address to be made a customer, a customer number another active
// address holds, an edited address that no longer exists, or a write that failed.
void save_address(ModuleContext& ctx, const web::FormFields& form);

// The labels of the address form ("formulare/adresseingabe.htm") by field name, in which its
// refusals name the fields.
std::span<const FieldLabel> address_form_labels();

}  // namespace tessaro::agendo::customers
