#include "agendo/customers/customer_tags.h"

namespace agendo::customers {

std::string customer_data(ModuleContext&) { return {}; }
std::string customer_list(ModuleContext&) { return {}; }
std::string priority_line(ModuleContext&) { return {}; }
std::string customer_range_line(ModuleContext&) { return {}; }
std::string address_list(ModuleContext&) { return {}; }
std::string address_form_tag(ModuleContext&, std::string_view, std::string replacement) { return replacement; }

}  // namespace agendo::customers
