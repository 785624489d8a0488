#include "agendo/customers/address_save.h"

#include <exception>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/german_format.h"
#include "agendo/core/save_refusal.h"
#include "agendo/table/write_scope.h"

namespace tessaro::agendo::customers {

namespace {

constexpr std::string_view kTicked = "ON";
constexpr std::string_view kJournalKind = "Adresse";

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

std::int64_t required_integer(const web::FormFields& form, std::string_view name) {
  const std::string text = form.value(name);
  const std::optional<std::int32_t> number = parse_integer(text);
  if (!number) throw ConversionError("'" + text + "' is not a valid integer value");
  return *number;
}

// The posted birthday; day 0 when it is empty or no date.
DateTime birthday_of(std::string_view text, DateTime today) {
  const std::optional<DateTime> parsed = parse_date_time(text, civil_date(today).year);
  return parsed && parsed->days >= 1.0 ? *parsed : DateTime{};
}

// One above the highest customer number that an active address holds in the employee's range
// [CustomerFrom, CustomerTo); 1 when the range holds none. Moves through the whole table.
std::int64_t next_customer_number(table::Table& addresses, const RequestState& state) {
  std::optional<std::int64_t> highest;
  for (addresses.first(); !addresses.eof(); addresses.next()) {
    if (!field(addresses, "Aktiv").as_boolean()) continue;
    const std::int64_t number = field(addresses, "KundenNr").as_integer();
    if (number < state.CustomerFrom || number >= state.CustomerTo) continue;
    if (!highest || number > *highest) highest = number;
  }
  return highest ? *highest + 1 : 1;
}

// The first address (in address-number order) with the same name and first name whose birthday
// is the posted one or not recorded. Leaves the table on it when found.
bool find_duplicate(table::Table& addresses, const std::string& name, const std::string& first_name,
                    DateTime birthday) {
  for (addresses.first(); !addresses.eof(); addresses.next()) {
    if (field(addresses, "Name").as_string() != name) continue;
    if (field(addresses, "Vorname").as_string() != first_name) continue;
    const table::Field recorded = field(addresses, "Gebtag");
    if (recorded.is_null() || recorded.as_datetime() == birthday) return true;
  }
  return false;
}

// Every field with a non-empty form value of its name takes that value. A value that does not
// convert (an invalid date or number) leaves the field as it was; a text the field cannot hold is
// noted in `refusals`, which refuse the whole save.
void copy_form_fields(table::Table& addresses, const web::FormFields& form, Refusals& refusals) {
  for (int position = 0; position < addresses.field_count(); ++position) {
    table::Field target = addresses.field(position);
    const std::optional<std::string> value = form.present(target.name());
    if (!value) continue;
    try {
      refusals.set_text(target, *value);
    } catch (const ConversionError&) {
    }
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

}  // namespace

// Everything from reading the numbers to posting the record and the journal row happens under
// one write lock on the address table and the journal, so that concurrent saves never compute the
// same address number, customer number or journal counter.
void save_address(ModuleContext& ctx, const web::FormFields& form) {
  RequestState& state = ctx.state;
  table::Table& addresses = ctx.tables.Table2;
  const table::WriteScope scope{addresses, ctx.tables.Table7};
  const bool make_customer = form.value("Kunde") == kTicked;
  std::int64_t customer_number = 0;  // the candidate, given to the address if it has none
  bool add_record = false;

  open_by_address_number(addresses);
  if (state.CurrentLftNr != 0) {
    // An address deleted after its form was opened is not brought back, and no other record
    // takes its values.
    if (!find_address(addresses, state.CurrentLftNr)) return;
    customer_number = required_integer(form, "KundenNr");
    if (make_customer && customer_number == 0) {
      customer_number = next_customer_number(addresses, state);
      if (!find_address(addresses, state.CurrentLftNr)) return;
    }
  } else {
    const std::string name = form.value("Name");
    const std::string first_name = form.value("Vorname");
    const DateTime birthday = birthday_of(form.value("Gebtag"), ctx.now);
    addresses.last();
    state.CurrentLftNr = addresses.is_empty() ? 0 : field(addresses, "LftNr").as_integer();
    if (make_customer) customer_number = next_customer_number(addresses, state);
    add_record = !find_duplicate(addresses, name, first_name, birthday);
  }

  try {
    Refusals refusals;
    if (add_record) {
      addresses.append();
      copy_form_fields(addresses, form, refusals);
      field(addresses, "KundenNr").set_integer(make_customer ? customer_number : 0);
      field(addresses, "Mitarbeiter").set_integer(state.EmployeeNumber);
      set_internet_address(addresses, form, refusals);
      state.CurrentLftNr += 1;
      field(addresses, "LftNr").set_integer(state.CurrentLftNr);
    } else {
      addresses.edit();
      state.CurrentLftNr = field(addresses, "LftNr").as_integer();
      copy_form_fields(addresses, form, refusals);
      set_internet_address(addresses, form, refusals);
      field(addresses, "LftNr").set_integer(state.CurrentLftNr);  // a posted "LftNr" cannot move it
      if (make_customer && field(addresses, "KundenNr").as_integer() == 0)
        field(addresses, "KundenNr").set_integer(customer_number);
    }
    field(addresses, "Aktiv").set_boolean(true);
    field(addresses, "Gewerbe").set_boolean(form.value("Gewerbe") == kTicked);
    field(addresses, "AktDatum").set_datetime(ctx.now);
    // A text the table cannot hold refuses the whole save: no record, no journal row.
    refusals.throw_if_any();
  } catch (...) {
    addresses.cancel();
    throw;
  }

  try {
    addresses.post();
  } catch (const Error&) {
    addresses.cancel();  // refused (key taken meanwhile, record locked): nothing stored, no journal
    return;
  }
  write_journal(ctx, state.CurrentLftNr);
}

}  // namespace tessaro::agendo::customers
