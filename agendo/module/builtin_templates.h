#pragma once
// The page templates built into the module, used while no template file is set. Each line is
// followed by CR LF, as the office's pages always were.
#include <string>

namespace tessaro::agendo {

std::string root_template();      // the login page
std::string termin_template();    // the appointment plan
std::string kunde_template();     // the customer page
std::string adressen_template();  // the address list

}  // namespace tessaro::agendo
