#pragma once
// The folders the module works in, chosen at set-up.
#include <string>

namespace tessaro::agendo {

struct Folders {
  std::string DataFolder;   // network control folder, journal table, "post" document folder
  std::string TableFolder;  // Mitarb.db, Adressen.db, Termin.db, post.db; prefix of year folders
  std::string YearFolder;   // vertrags.db, gesell.db
};

}  // namespace tessaro::agendo
