#include "agendo/customers/address_save.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/german_format.h"
#include "common/text.h"
#include "agendo/table/conversion_forms.h"
#include "agendo/table/write_scope.h"

namespace tessaro::agendo::customers {

namespace {

constexpr std::string_view kTicked = "ON";
constexpr std::string_view kJournalKind = "Adresse";

constexpr std::array<FieldLabel, 20> kLabels = {{
    {"Anrede", "Anrede"},
    {"Name", "Name"},
    {"Vorname", "Vorname"},
    {"Anschrift1", "Anschrift"},
    {"Anschrift2", "Anschrift 2"},
    {"Land", "Land"},
    {"PLZ", "PLZ"},
    {"Stadt", "Ort"},
    {"Vorwahl1", "Vorwahl Telefon"},
    {"Telefon1", "Telefon"},
    {"Vorwahl2", "Vorwahl Mobil"},
    {"Telefon2", "Mobil"},
    {"Vorwahl3", "Vorwahl Fax"},
    {"Fax", "Fax"},
    {"Email", "E-Mail"},
    {"Internet", "Internet"},
    {"Gebtag", "Geburtstag"},
    {"KundenNr", "Kundennummer"},
    {"Kunde", "Kunde"},
    {"Gewerbe", "Gewerbe"},
}};

table::Field field(table::Table& t, std::string_view name) { return t.field_by_name(name); }

// The save works on the address numbers in order and sees every record, whatever filter a tag
// of an earlier request step left.
void open_by_address_number(table::Table& addresses) {
  addresses.close();
  addresses.set_index_name("ILftNr");
  addresses.set_filtered(false);
  addresses.open();
}

bool find_address(table::Table& addresses, std::int64_t number) {
  const table::Value key[] = {number};
  return addresses.find_key(key);
}

// The customer number a new customer gets: one above the highest number an active address holds
// in [CustomerFrom, CustomerTo) (1 when none), as the office has always counted. When that number
// is held by an active address already, or lies outside the employee's range CustomerFrom ..
// CustomerTo, the next free number of the range from there, else from the range's start.
// nullopt when the range has no free number left. Moves through the whole table.
std::optional<std::int64_t> new_customer_number(table::Table& addresses, const RequestState& state) {
  const std::int64_t low = std::max<std::int64_t>(state.CustomerFrom, 1);
  const std::int64_t high = state.CustomerTo;
  std::optional<std::int64_t> highest;
  std::vector<std::int64_t> taken;  // held by active addresses, within low .. high
  for (addresses.first(); !addresses.eof(); addresses.next()) {
    if (!field(addresses, "Aktiv").as_boolean()) continue;
    const std::int64_t number = field(addresses, "KundenNr").as_integer();
    if (number >= state.CustomerFrom && number < state.CustomerTo && (!highest || number > *highest)) highest = number;
    if (number >= low && number <= high) taken.push_back(number);
  }
  std::sort(taken.begin(), taken.end());
  // Every number passed over is taken, so each search ends within taken.size() + 1 steps.
  auto free_from = [&](std::int64_t from) -> std::optional<std::int64_t> {
    for (std::int64_t number = from; number <= high; ++number)
      if (!std::binary_search(taken.begin(), taken.end(), number)) return number;
    return std::nullopt;
  };
  const std::int64_t next = highest ? *highest + 1 : 1;
  if (next >= low && next <= high) {
    if (auto number = free_from(next)) return number;
  }
  return free_from(low);
}

// The address number of another active address that holds `customer_number`, if any.
std::optional<std::int64_t> holder_of(table::Table& addresses, std::int64_t customer_number, std::int64_t self) {
  for (addresses.first(); !addresses.eof(); addresses.next()) {
    if (field(addresses, "KundenNr").as_integer() != customer_number) continue;
    const std::int64_t number = field(addresses, "LftNr").as_integer();
    if (number != self && field(addresses, "Aktiv").as_boolean()) return number;
  }
  return std::nullopt;
}

// The first address (in address-number order) with the same name and first name whose birthday
// is the posted one or not recorded: its address number.
std::optional<std::int64_t> find_duplicate(table::Table& addresses, const std::string& name,
                                           const std::string& first_name, DateTime birthday) {
  for (addresses.first(); !addresses.eof(); addresses.next()) {
    if (field(addresses, "Name").as_string() != name) continue;
    if (field(addresses, "Vorname").as_string() != first_name) continue;
    const table::Field recorded = field(addresses, "Gebtag");
    if (recorded.is_null() || recorded.as_datetime() == birthday) return field(addresses, "LftNr").as_integer();
  }
  return std::nullopt;
}

// The fields the save sets itself after the copy, whatever was posted for them.
constexpr std::array<std::string_view, 5> kSetBySave = {"LftNr", "Aktiv", "Gewerbe", "AktDatum", "Internet"};
constexpr std::array<std::string_view, 2> kSetForNewAddress = {"KundenNr", "Mitarbeiter"};

template <std::size_t N>
bool named_in(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return iequals(n, name); });
}

// Every field with a non-empty form value of its name takes that value; a value the field cannot
// take as typed is noted in `refusals`, which refuse the whole save. A birthday's two-digit year
// is never read as a year still to come. The fields the save sets itself are left to it.
void copy_form_fields(table::Table& addresses, const web::FormFields& form, DateTime today, bool new_address,
                      Refusals& refusals) {
  for (int position = 0; position < addresses.field_count(); ++position) {
    table::Field target = addresses.field(position);
    if (named_in(kSetBySave, target.name()) || (new_address && named_in(kSetForNewAddress, target.name()))) continue;
    const std::optional<std::string> value = form.present(target.name());
    if (!value) continue;
    if (iequals(target.name(), "Gebtag")) {
      if (const auto birthday = table::parse_birthday(*value, today)) {
        target.set_datetime(*birthday);
        continue;
      }
    }
    refusals.set_text(target, *value);
  }
}

constexpr std::string_view kWebScheme = "http://";

// Stored web addresses carry a scheme; an emptied input clears the field.
std::string internet_address(const web::FormFields& form) {
  const std::string posted = form.value("Internet");
  if (posted.empty() || posted.find("://") != std::string::npos) return posted;
  return std::string(kWebScheme) + posted;
}

void set_internet_address(table::Table& addresses, const web::FormFields& form, Refusals& refusals) {
  const std::string address = internet_address(form);
  const bool prefixed = address.size() != form.value("Internet").size();
  refusals.set_text(field(addresses, "Internet"), address, prefixed ? kWebScheme : std::string_view{});
}

// Replaces the address's journal row by one whose counter is one higher. Failures are ignored:
// the address itself is stored by then.
void write_journal(ModuleContext& ctx, std::int64_t address_number) {
  table::Table& journal = ctx.tables.Table7;
  try {
    journal.close();
    journal.set_database_name(ctx.folders.DataFolder);
    journal.set_index_name("INummer");
    journal.open();
    std::int64_t saves = 0;
    const table::Value key[] = {address_number, std::string(kJournalKind)};
    if (journal.find_key(key)) {
      saves = field(journal, "Nummer").as_integer();
      journal.remove();
    }
    journal.close();
    journal.set_index_name("");
    journal.open();
    journal.append();
    field(journal, "LftNr").set_integer(address_number);
    field(journal, "Nummer").set_integer(saves + 1);
    field(journal, "Bezeichnung").set_string(kJournalKind);
    field(journal, "Benutzer").set_string(ctx.state.UserName);
    field(journal, "Datum").set_datetime(ctx.now);
    journal.post();
  } catch (const std::exception&) {
    try {
      if (journal.active()) journal.cancel();
    } catch (const std::exception&) {
    }
  }
}

std::string range_text(const RequestState& state) {
  return std::to_string(std::max<std::int64_t>(state.CustomerFrom, 1)) + " bis " + std::to_string(state.CustomerTo);
}

// Everything from reading the numbers to posting the record and the journal row happens under
// one write lock on the address table and the journal, so that concurrent saves never compute the
// same address number, customer number or journal counter.
void store_address(ModuleContext& ctx, const web::FormFields& form) {
  RequestState& state = ctx.state;
  table::Table& addresses = ctx.tables.Table2;
  const table::WriteScope scope{addresses, ctx.tables.Table7};
  const bool make_customer = form.value("Kunde") == kTicked;
  Refusals refusals([](std::string_view name) { return label_of(kLabels, name); });

  open_by_address_number(addresses);
  // The record to change (the edited address, or an existing duplicate of a new one); none: a
  // new record is added.
  std::optional<std::int64_t> target;
  // The customer number the record will have before the assignment: the posted one where the
  // copy takes it, else the stored one.
  std::int64_t customer_number = 0;
  if (state.CurrentLftNr != 0) {
    // An address deleted after its form was opened is not brought back, and no other record
    // takes its values.
    if (!find_address(addresses, state.CurrentLftNr)) {
      throw SaveRefused(
          {{"LftNr", "Die Adresse " + std::to_string(state.CurrentLftNr) +
                         " gibt es nicht mehr (sie wurde inzwischen gelöscht). Nichts wurde gespeichert."}});
    }
    target = state.CurrentLftNr;
    customer_number = field(addresses, "KundenNr").as_integer();
    const std::optional<std::int32_t> posted = parse_integer(form.value("KundenNr"));
    if (posted && *posted != customer_number) {
      // A changed number (a form older than the office's change, a forged one) may not be one
      // that another active customer holds.
      if (const auto holder = holder_of(addresses, *posted, state.CurrentLftNr)) {
        refusals.note("KundenNr", "„Kundennummer“: " + std::to_string(*posted) + " hat schon die Adresse " +
                                      std::to_string(*holder) + ".");
      }
      customer_number = *posted;
    }
  } else {
    const std::string name = form.value("Name");
    const std::string first_name = form.value("Vorname");
    const DateTime birthday = table::parse_birthday(form.value("Gebtag"), ctx.now).value_or(DateTime{});
    addresses.last();
    state.CurrentLftNr = addresses.is_empty() ? 0 : field(addresses, "LftNr").as_integer();
    target = find_duplicate(addresses, name, first_name, birthday);
    if (target) {
      find_address(addresses, *target);
      customer_number = field(addresses, "KundenNr").as_integer();
    }
  }

  std::optional<std::int64_t> assigned;
  if (make_customer && customer_number == 0) {
    assigned = new_customer_number(addresses, state);
    if (!assigned) {
      refusals.note("Kunde", "„Kunde“: Im Kundennummernbereich " + range_text(state) +
                                 " ist keine Nummer mehr frei. Ohne „Kunde“ lässt sich die Adresse speichern; "
                                 "das Büro kann den Bereich erweitern.");
    }
  }
  if (target && !find_address(addresses, *target)) throw DatabaseError("Adressen.db: the address moved away");

  try {
    if (!target) {
      addresses.append();
      copy_form_fields(addresses, form, date_part(ctx.now), true, refusals);
      field(addresses, "KundenNr").set_integer(make_customer ? assigned.value_or(0) : 0);
      field(addresses, "Mitarbeiter").set_integer(state.EmployeeNumber);
      set_internet_address(addresses, form, refusals);
      state.CurrentLftNr += 1;
      field(addresses, "LftNr").set_integer(state.CurrentLftNr);
    } else {
      addresses.edit();
      state.CurrentLftNr = field(addresses, "LftNr").as_integer();
      copy_form_fields(addresses, form, date_part(ctx.now), false, refusals);
      set_internet_address(addresses, form, refusals);
      field(addresses, "LftNr").set_integer(state.CurrentLftNr);  // a posted "LftNr" cannot move it
      if (make_customer && field(addresses, "KundenNr").as_integer() == 0 && assigned)
        field(addresses, "KundenNr").set_integer(*assigned);
    }
    field(addresses, "Aktiv").set_boolean(true);
    // An unticked box on an address whose flag never held a value leaves it so: a form posted back
    // untouched changes nothing.
    table::Field commercial = field(addresses, "Gewerbe");
    const bool ticked = form.value("Gewerbe") == kTicked;
    if (ticked || !commercial.is_null() || !target) commercial.set_boolean(ticked);
    field(addresses, "AktDatum").set_datetime(ctx.now);
    // A value the table cannot take as typed refuses the whole save: no record, no journal row.
    refusals.throw_if_any();
    addresses.post();
  } catch (...) {
    addresses.cancel();
    throw;
  }
  write_journal(ctx, state.CurrentLftNr);
}

}  // namespace

std::span<const FieldLabel> address_form_labels() { return kLabels; }

void save_address(ModuleContext& ctx, const web::FormFields& form) {
  // A write that fails stores nothing, and the user hears so.
  refusing_failed_writes("Die Adresse", [&] { store_address(ctx, form); });
}

}  // namespace tessaro::agendo::customers
