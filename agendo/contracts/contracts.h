#pragma once
// A customer's contracts: the list, the form, and the commands that create, save and reload one.
#include <array>
#include <string>
#include <string_view>

#include "agendo/core/module_context.h"
#include "agendo/web/form_fields.h"

namespace tessaro::agendo::contracts {

std::string contract_list(ModuleContext& ctx);     // tag "Vertliste"
std::string contract_details(ModuleContext& ctx);  // tag "Vertdetails"
// Tag "Feldlaengen": the size of every text field of the contract table, "Objekt=80 Scheinnr=20
// ...", which the page's script gives the form's inputs of those names as their maxlength.
std::string field_lengths(ModuleContext& ctx);

// The labels of the contract's risk values (RisikoFeld1 to RisikoFeld15) from its line record.
inline constexpr int kRiskFields = 15;
using RiskLabels = std::array<std::string, kRiskFields>;
// The words of the contract form for a field of the contract table: the caption of its column,
// for a risk value the label the line gives it; the field's name for a field the form lacks.
std::string contract_label(std::string_view field, const RiskLabels& risks);

// The commands return the template file the Kunde page is to show. A command for an address that
// is no existing active customer, a contract number outside 1..2147483646 for a new contract, or
// a text the table cannot hold: SaveRefused, nothing stored.
std::string new_contract(ModuleContext& ctx, const web::FormFields& form);  // "Neuer Vertrag"
std::string save_contract(ModuleContext& ctx, const web::FormFields& form,
                          bool reload);  // "Vertrag speichern" (reload false) / "Vertrag laden"

}  // namespace tessaro::agendo::contracts
