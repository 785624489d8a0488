// The commands "Neuer Vertrag", "Vertrag speichern" and "Vertrag laden".
// Each command reads, computes and posts under one write lock on the tables it changes, so that
// concurrent requests never compute the same contract number or journal row.
#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <optional>

#include "common/errors.h"
#include "common/german_format.h"
#include "agendo/contracts/contract_html.h"
#include "agendo/contracts/contracts.h"
#include "agendo/core/save_refusal.h"
#include "agendo/table/write_scope.h"

namespace tessaro::agendo::contracts {

namespace {

constexpr std::string_view kContractForm = "formulare\\Vertrag.htm";
constexpr std::string_view kContractList = "formulare\\Vertraege.htm";
constexpr std::array<std::string_view, 6> kCheckBoxes = {"Gewerbe", "Inkasso", "Antrag", "Endet", "Fremd", "Aktiv"};

// A posted whole number; a missing or malformed one ends the request.
std::int64_t form_integer(const web::FormFields& form, std::string_view name) {
  const std::string text = form.value(name);
  const auto number = parse_integer(text);
  if (!number) throw ConversionError("'" + text + "' is not a valid integer value");
  return *number;
}

// The highest contract number a contract may be given: one below the field's largest, so that
// "Neuer Vertrag" always finds a next number.
constexpr std::int64_t kLargestContractNumber = std::numeric_limits<std::int32_t>::max() - 1;

// Contracts belong to customers: an existing, active address with a customer number. Anything
// else refuses the command (a stale page, a typed number, an address made inactive meanwhile).
void require_active_customer(ModuleContext& ctx, std::int64_t address_number) {
  table::Table& addresses = ctx.tables.Table2;
  addresses.close();
  addresses.set_index_name("");
  addresses.set_filtered(false);
  addresses.open();
  const std::string number = std::to_string(address_number);
  std::string reason;
  if (address_number <= 0 || !addresses.find_key({table::Value{address_number}}))
    reason = "Eine Adresse mit der Nummer " + number + " gibt es nicht.";
  else if (!addresses.field_by_name("Aktiv").as_boolean()) reason = "Die Adresse " + number + " ist nicht aktiv.";
  else if (addresses.field_by_name("KundenNr").as_integer() == 0)
    reason = "Die Adresse " + number + " ist noch kein Kunde (keine Kundennummer).";
  if (reason.empty()) return;
  throw SaveRefused({{"LftNr", reason + " Verträge gibt es nur für aktive Kunden."}});
}

// The contract's row in the change journal: the earlier row of the same contract is replaced,
// so the journal holds the time of the latest save.
void write_journal_row(ModuleContext& ctx) {
  table::Table& journal = ctx.tables.Table7;
  journal.close();
  journal.set_database_name(ctx.folders.DataFolder);
  journal.set_index_name("INummer");
  journal.open();
  if (journal.find_key({table::Value{ctx.state.CurrentLftNr}, table::Value{std::string("Vertrag")},
                        table::Value{ctx.state.ContractNumber}}))
    journal.remove();
  journal.close();
  journal.set_index_name("");
  journal.open();
  journal.append();
  journal.field_by_name("LftNr").set_integer(ctx.state.CurrentLftNr);
  journal.field_by_name("Nummer").set_integer(ctx.state.ContractNumber);
  journal.field_by_name("Bezeichnung").set_string("Vertrag");
  journal.field_by_name("Benutzer").set_string(ctx.state.UserName);
  journal.field_by_name("Datum").set_datetime(ctx.now);
  journal.post();
}

}  // namespace

std::string new_contract(ModuleContext& ctx, const web::FormFields& form) {
  ctx.state.CurrentLftNr = form_integer(form, "LftNr");
  require_active_customer(ctx, ctx.state.CurrentLftNr);

  table::Table& contracts = ctx.tables.Table5;
  const table::WriteScope scope{contracts};
  contracts.close();
  contracts.set_filter("(LftNr=" + std::to_string(ctx.state.CurrentLftNr) + ")");
  contracts.set_filtered(true);
  contracts.open();
  contracts.last();
  const std::int64_t last_number = contracts.field_by_name("VertNr").as_integer();
  if (last_number >= kLargestContractNumber) {
    throw SaveRefused({{"VertNr", "Für die Adresse " + std::to_string(ctx.state.CurrentLftNr) +
                                      " ist keine weitere Vertragsnummer frei (die letzte ist " +
                                      std::to_string(last_number) + ")."}});
  }
  ctx.state.ContractNumber = last_number + 1;

  const DateTime today = date_part(ctx.now);
  contracts.append();
  contracts.field_by_name("LftNr").set_integer(ctx.state.CurrentLftNr);
  contracts.field_by_name("VertNr").set_integer(ctx.state.ContractNumber);
  contracts.field_by_name("Beginn").set_datetime(today);
  contracts.field_by_name("Ablauf").set_datetime(DateTime{today.days + 365});
  contracts.field_by_name("Zahlweise").set_integer(12);
  contracts.field_by_name("Kuendig").set_integer(3);
  contracts.field_by_name("HaftMonat").set_integer(0);
  contracts.field_by_name("Vorbeitrag").set_integer(0);
  contracts.field_by_name("Beitrag").set_integer(0);
  contracts.field_by_name("Aktiv").set_boolean(true);
  contracts.field_by_name("AktDatum").set_datetime(ctx.now);
  contracts.field_by_name("Mitarbeiter").set_integer(ctx.state.EmployeeNumber);
  contracts.field_by_name("Mitanderer").set_integer(0);
  contracts.post();
  return std::string(kContractForm);
}

namespace {

// The labels of the risk values that the form showed: those of the contract's company and line
// (for a contract not stored yet, of the posted ones).
RiskLabels risk_labels(ModuleContext& ctx, std::int64_t company, std::int64_t line) {
  RiskLabels labels;
  table::Table& companies = ctx.tables.Table6;
  try {
    companies.close();
    companies.set_filtered(false);
    companies.open();
    if (companies.find_key({table::Value{company}, table::Value{line}}))
      for (int i = 0; i < kRiskFields; ++i)
        labels[static_cast<std::size_t>(i)] = companies.field_by_name("RisikoFeld" + std::to_string(i + 1)).as_string();
    companies.close();
  } catch (const Error&) {
    // Without the line's record the messages name the risk values by number.
  }
  return labels;
}

// A contract that exists but is inactive is not changed here (it shows read-only); a save of it
// must not begin a new record of the same number either.
void refuse_inactive_contract(table::Table& contracts, const RequestState& state) {
  contracts.close();
  contracts.set_filtered(false);
  contracts.open();
  if (!contracts.find_key({table::Value{state.CurrentLftNr}, table::Value{state.ContractNumber}})) return;
  if (contracts.field_by_name("Aktiv").as_boolean()) return;
  throw SaveRefused({{"VertNr", "Der Vertrag " + std::to_string(state.ContractNumber) +
                                    " ist nicht aktiv und kann hier nur angesehen, nicht geändert werden."}});
}

std::string store_contract(ModuleContext& ctx, const web::FormFields& form, bool reload) {
  table::Table& contracts = ctx.tables.Table5;
  const table::WriteScope scope{contracts, ctx.tables.Table7};
  refuse_inactive_contract(contracts, ctx.state);
  contracts.close();
  contracts.set_filter(contract_selection(ctx.state.ContractNumber, ctx.state.CurrentLftNr));
  contracts.set_filtered(true);
  contracts.open();
  contracts.first();
  contracts.edit();  // without a record of the selection: a new record
  const bool stored = contracts.state() == table::TableState::Edit;
  auto posted_or_stored = [&](std::string_view name) {
    return stored ? contracts.field_by_name(name).as_integer() : parse_integer(form.value(name)).value_or(0);
  };
  const auto risks = risk_labels(ctx, posted_or_stored("Gesell"), posted_or_stored("Sparte"));
  Refusals refusals([&risks](std::string_view name) { return contract_label(name, risks); });
  try {
    // A new record belongs to the address of the form: the copy below never reaches the table's
    // first field, and a contract without its address would be lost to every list.
    if (!stored) {
      if (ctx.state.ContractNumber < 1 || ctx.state.ContractNumber > kLargestContractNumber) {
        refusals.note("VertNr", "Die Vertragsnummer " + std::to_string(ctx.state.ContractNumber) +
                                    " ist nicht möglich: erlaubt sind 1 bis " + std::to_string(kLargestContractNumber) +
                                    ".");
      }
      contracts.field_by_name("LftNr").set_integer(ctx.state.CurrentLftNr);
    }

    // The posted fields by name, from the table's second field on (the check boxes follow
    // below); an empty value changes nothing. A value the table cannot take as typed refuses the
    // save.
    for (int position = 1; position < contracts.field_count(); ++position) {
      table::Field field = contracts.field(position);
      if (std::find(kCheckBoxes.begin(), kCheckBoxes.end(), field.name()) != kCheckBoxes.end()) continue;
      const std::string value = form.value(field.name());
      if (!value.empty()) refusals.set_text(field, value);
    }
    // A ticked box ("True") stores true, anything else false; only a box left out of the post
    // on a stored contract whose flag never held a value leaves it empty, so that a form posted
    // back untouched changes nothing.
    for (const std::string_view box : kCheckBoxes) {
      table::Field flag = contracts.field_by_name(box);
      const std::string posted = form.value(box);
      if (posted.empty() && flag.is_null() && stored) continue;
      flag.set_boolean(posted == "True");
    }
    refusals.throw_if_any();
    contracts.post();
  } catch (...) {
    contracts.cancel();
    throw;
  }
  if (reload) return std::string(kContractForm);

  try {
    write_journal_row(ctx);
  } catch (const std::exception&) {
    // The contract is stored; a journal row that cannot be written is left out.
  }
  return std::string(kContractList);
}

}  // namespace

std::string save_contract(ModuleContext& ctx, const web::FormFields& form, bool reload) {
  // The number first, so that a refused save shows the same contract again.
  const std::string posted_number = form.value("VertNr");
  const std::optional<std::int32_t> contract_number = parse_integer(posted_number);
  ctx.state.ContractNumber = contract_number.value_or(0);
  ctx.state.CurrentLftNr = form_integer(form, "LftNr");
  require_active_customer(ctx, ctx.state.CurrentLftNr);
  if (!contract_number) {
    const std::string what = posted_number.empty() ? std::string("die Vertragsnummer fehlt")
                                                   : "„" + posted_number + "“ ist keine Vertragsnummer";
    throw SaveRefused({{"VertNr", "„Nummer“: " + what + ". Bitte den Vertrag aus der Liste der Verträge öffnen."}});
  }
  // A write that fails stores nothing; the form shows again with what was typed, and says so.
  return refusing_failed_writes("Der Vertrag", [&] { return store_contract(ctx, form, reload); });
}

}  // namespace tessaro::agendo::contracts
