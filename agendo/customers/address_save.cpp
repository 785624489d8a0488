#include "agendo/customers/address_save.h"

namespace agendo::customers {

void save_address(ModuleContext&, const web::FormFields&) {}

}  // namespace agendo::customers
