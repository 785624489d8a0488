/*
 * Builds the table definitions in code, one function per table, each returning a new TableDef. The
 * order of the fields matters: key_field_count takes the key from the start of the list, so a
 * field inserted there changes the key. Indexes name their fields instead and can use them from
 * anywhere in the list.
 */
#include "office/office_tables.h"

#include <string>

namespace tessaro::office {

using paradox::FieldDef;
using paradox::FieldType;
using paradox::TableDef;

namespace {

// For text fields, where the size is the greatest length.
FieldDef alpha(std::string name, int size) { return {std::move(name), FieldType::Alpha, size}; }
// For types whose size follows from the type itself, hence the 0.
FieldDef of(std::string name, FieldType type) { return {std::move(name), type, 0}; }

}  // namespace

TableDef employees_table() {
  TableDef def;
  def.fields = {of("Nummer", FieldType::Long),
                alpha("Name", 20),
                alpha("Pass", 20),
                of("Prio", FieldType::Short),
                of("KundeVon", FieldType::Long),
                of("KundeBis", FieldType::Long)};
  // The key is Nummer alone, so each employee number occurs once.
  def.key_field_count = 1;
  return def;
}

TableDef addresses_table() {
  TableDef def;
  // Bemerkung, at the end of this list, is written out in full because neither helper takes both a
  // type and a size.
  def.fields = {of("LftNr", FieldType::Long),
                of("KundenNr", FieldType::Long),
                of("Aktiv", FieldType::Logical),
                alpha("Anrede", 15),
                alpha("Name", 40),
                alpha("Vorname", 30),
                alpha("Anschrift1", 40),
                alpha("Anschrift2", 40),
                alpha("Land", 3),
                alpha("PLZ", 7),
                alpha("Stadt", 30),
                alpha("Vorwahl1", 8),
                alpha("Telefon1", 15),
                alpha("Vorwahl2", 8),
                alpha("Telefon2", 15),
                alpha("Vorwahl3", 8),
                alpha("Fax", 15),
                alpha("Email", 60),
                alpha("Internet", 80),
                of("Gewerbe", FieldType::Logical),
                of("Gebtag", FieldType::Date),
                of("Mitarbeiter", FieldType::Long),
                of("AktDatum", FieldType::Timestamp),
                {"Bemerkung", FieldType::Memo, 40}};
  def.key_field_count = 1;
  // ILftNr covers the key field itself; IKundenNr gives a second order, by KundenNr.
  def.indexes = {{"ILftNr", {"LftNr"}}, {"IKundenNr", {"KundenNr"}}};
  return def;
}

TableDef appointments_table() {
  TableDef def;
  def.fields = {of("Datum", FieldType::Date),    of("Zeit", FieldType::Time),     of("Mitarbeiter", FieldType::Long),
                of("KundenNr", FieldType::Long), of("Zeitbis", FieldType::Time),  alpha("Termin", 120),
                of("Alarm", FieldType::Logical), of("Fahrt", FieldType::Logical), of("AktDatum", FieldType::Timestamp)};
  // With all four in the key, one employee can have two entries at the same date and time if
  // KundenNr differs.
  def.key_field_count = 4;
  return def;
}

TableDef documents_table() {
  TableDef def;
  def.fields = {of("LftNr", FieldType::Long), of("Nummer", FieldType::Long), of("Datum", FieldType::Date),
                alpha("Art", 5), alpha("Betreff", 80)};
  // Nummer needs to be unique only within one LftNr: documents 42/7 and 43/7 can both exist.
  def.key_field_count = 2;
  return def;
}

TableDef contracts_table() {
  TableDef def;
  def.fields = {of("LftNr", FieldType::Long),
                of("VertNr", FieldType::Long),
                of("Gesell", FieldType::Long),
                of("Sparte", FieldType::Long),
                of("Beginn", FieldType::Date),
                of("Ablauf", FieldType::Date),
                alpha("Scheinnr", 20),
                alpha("Objekt", 80),
                alpha("Wert", 20),
                alpha("Deckung", 20),
                of("Beitrag", FieldType::Currency),
                of("Vorbeitrag", FieldType::Currency),
                of("Kuendig", FieldType::Short),
                of("HaftMonat", FieldType::Short),
                of("Zahlweise", FieldType::Short),
                of("Mitarbeiter", FieldType::Long),
                of("Mitanderer", FieldType::Long),
                alpha("Risiken", 100)};
  // Appends RisikoFeld1 to RisikoFeld15 after the 18 fields above. The six flags and AktDatum
  // follow, which makes 40 fields in all.
  for (int i = 1; i <= 15; ++i) def.fields.push_back(alpha("RisikoFeld" + std::to_string(i), 20));
  for (const char* flag : {"Gewerbe", "Inkasso", "Antrag", "Fremd", "Endet", "Aktiv"})
    def.fields.push_back(of(flag, FieldType::Logical));
  def.fields.push_back(of("AktDatum", FieldType::Timestamp));
  // As with documents, VertNr may repeat under another LftNr.
  def.key_field_count = 2;
  return def;
}

TableDef companies_table() {
  TableDef def;
  def.fields = {of("Gesell", FieldType::Long), of("Sparte", FieldType::Long), alpha("GesellName", 40),
                alpha("SparteName", 40)};
  // The same names and sizes as in contracts_table, so a change to the number of risk fields
  // concerns both loops.
  for (int i = 1; i <= 15; ++i) def.fields.push_back(alpha("RisikoFeld" + std::to_string(i), 20));
  // One row for each pair of Gesell and Sparte; contracts carry the same two fields.
  def.key_field_count = 2;
  return def;
}

TableDef journal_table() {
  TableDef def;
  def.fields = {of("ID", FieldType::AutoInc),  of("LftNr", FieldType::Long), alpha("Bezeichnung", 10),
                of("Nummer", FieldType::Long), alpha("Benutzer", 20),        of("Datum", FieldType::Timestamp)};
  // The key is the automatically numbered ID, so several entries for the same document or contract
  // do not collide.
  def.key_field_count = 1;
  // Sorted by LftNr, then Bezeichnung, then Nummer, so the entries on one item lie together.
  def.indexes = {{"INummer", {"LftNr", "Bezeichnung", "Nummer"}}};
  return def;
}

}  // namespace tessaro::office
