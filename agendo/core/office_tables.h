#pragma once
// The structure of the office database's seven tables as our demo office and the tests create
// them (the office's own tables may differ in sizes and in fields the module never names).
#include "agendo/table/value.h"

namespace tessaro::agendo::office {

table::TableDef employees_table();     // Mitarb.db
table::TableDef addresses_table();     // Adressen.db: indexes "ILftNr", "IKundenNr"
table::TableDef appointments_table();  // Termin.db: key Datum, Zeit, Mitarbeiter, KundenNr
table::TableDef documents_table();     // post.db: key LftNr, Nummer
table::TableDef contracts_table();     // vertrags.db: key LftNr, VertNr
table::TableDef companies_table();     // gesell.db: key Gesell, Sparte
table::TableDef journal_table();       // Webline.db: index "INummer"

}  // namespace tessaro::agendo::office
