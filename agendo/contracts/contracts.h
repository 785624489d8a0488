#pragma once
// A customer's contracts: the list, the form, and the commands that create, save and reload one.
#include <string>

#include "agendo/core/module_context.h"
#include "agendo/web/form_fields.h"

namespace tessaro::agendo::contracts {

std::string contract_list(ModuleContext& ctx);     // tag "Vertliste"
std::string contract_details(ModuleContext& ctx);  // tag "Vertdetails"

// The commands return the template file the Kunde page is to show. A command for an address that
// is no existing active customer, a contract number outside 1..2147483646 for a new contract, or
// a text the table cannot hold: SaveRefused, nothing stored.
std::string new_contract(ModuleContext& ctx, const web::FormFields& form);  // "Neuer Vertrag"
std::string save_contract(ModuleContext& ctx, const web::FormFields& form,
                          bool reload);  // "Vertrag speichern" (reload false) / "Vertrag laden"

}  // namespace tessaro::agendo::contracts
