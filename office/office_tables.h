#pragma once
// The structure of the office database's seven tables as our demo office and the tests create
// them (the office's own tables may differ in sizes and in fields the module never names).
#include "paradox/values.h"

namespace tessaro::office {

paradox::TableDef employees_table();     // Mitarb.db
paradox::TableDef addresses_table();     // Adressen.db: indexes "ILftNr", "IKundenNr"
paradox::TableDef appointments_table();  // Termin.db: key Datum, Zeit, Mitarbeiter, KundenNr
paradox::TableDef documents_table();     // post.db: key LftNr, Nummer
paradox::TableDef contracts_table();     // vertrags.db: key LftNr, VertNr
paradox::TableDef companies_table();     // gesell.db: key Gesell, Sparte
paradox::TableDef journal_table();       // Webline.db: index "INummer"

}  // namespace tessaro::office
