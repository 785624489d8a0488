#pragma once
// The module's action table, in the order the items are tried.
#include <vector>

#include "agendo/web/actions.h"

namespace tessaro::agendo {

class TCustomerInfoModule;

std::vector<web::ActionItem> make_action_table(TCustomerInfoModule& module);

}  // namespace tessaro::agendo
