#pragma once
// The module's action table, in the order the items are tried.
#include <vector>

#include "agendo/layers/web/actions.h"

namespace agendo {

class TCustomerInfoModule;

std::vector<web::ActionItem> make_action_table(TCustomerInfoModule& module);

}  // namespace agendo
