#pragma once
// Storing a posted address (new, changed, or a duplicate of an existing one), the customer number
// assignment and the journal row.
#include "agendo/core/module_context.h"
#include "agendo/web/form_fields.h"

namespace tessaro::agendo::customers {

// Called after a successful login when "Anfrage" is "Speichern" and "Name" is not empty.
// Updates ctx.state.CurrentLftNr to the stored address. A text the table cannot hold (no fit in
// its code page, too long, also with the "http://" the web address gets): SaveRefused naming
// every such field, and nothing stored.
void save_address(ModuleContext& ctx, const web::FormFields& form);

}  // namespace tessaro::agendo::customers
