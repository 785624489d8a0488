#pragma once
// What the page renderers and commands of the subsystems work with: the tables, the request
// state, the folders and settings, and the request's clock. They never see the CGI request or
// response.
#include "common/datetime.h"
#include "common/settings_file.h"
#include "agendo/core/folders.h"
#include "agendo/core/request_state.h"
#include "agendo/table/table.h"

namespace tessaro::agendo {

// The seven tables of the module, bound at set-up, opened by the handlers that need them.
struct ModuleTables {
  explicit ModuleTables(table::Session& session)
      : Table1(session, "Mitarb.db"),
        Table2(session, "Adressen.db"),
        Table3(session, "Termin.db"),
        Table4(session, "post.db"),
        Table5(session, "vertrags.db"),
        Table6(session, "gesell.db"),
        Table7(session, "Webline.db") {}
  table::Table Table1;  // employees
  table::Table Table2;  // addresses and customers
  table::Table Table3;  // appointments
  table::Table Table4;  // filed documents
  table::Table Table5;  // contracts (year folder)
  table::Table Table6;  // insurance companies and lines (year folder)
  table::Table Table7;  // change journal (data folder)
};

struct ModuleContext {
  const Settings& settings;
  const Folders& folders;
  RequestState& state;
  ModuleTables& tables;
  DateTime now;  // the moment the request started; "today" is its date part
};

}  // namespace tessaro::agendo
