#pragma once
// The customer and address tags of the Kunde and Adressen pages, and the address form.
#include <string>
#include <string_view>

#include "agendo/core/module_context.h"

namespace tessaro::agendo::customers {

std::string customer_data(ModuleContext& ctx);        // tag "Kundendaten"
std::string customer_list(ModuleContext& ctx);        // tag "Kundenliste"
std::string priority_line(ModuleContext& ctx);        // tag "Prioritaet"
std::string customer_range_line(ModuleContext& ctx);  // tag "Kundenbereich"
std::string address_list(ModuleContext& ctx);         // tag "Adressliste"

// The address form's tags after the request values: `replacement` is what the request values
// gave (already escaped for the page); the result is the final replacement.
std::string address_form_tag(ModuleContext& ctx, std::string_view tag, std::string replacement);

}  // namespace tessaro::agendo::customers
