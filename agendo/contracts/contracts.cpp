#include "agendo/contracts/contracts.h"

namespace agendo::contracts {

std::string contract_list(ModuleContext&) { return {}; }
std::string contract_details(ModuleContext&) { return {}; }
std::string new_contract(ModuleContext&, const web::FormFields&) { return "formulare\\Vertrag.htm"; }
std::string save_contract(ModuleContext&, const web::FormFields&, bool) { return "formulare\\Vertrag.htm"; }

}  // namespace agendo::contracts
