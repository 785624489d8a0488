// The main action ("/Tessaro", also the default): request fields, login with the access log
// line, then the customer button, the appointment deletion, the download or the command of the
// pressed button, and the one page that answers.
#include "agendo/contracts/contracts.h"
#include "agendo/documents/documents.h"
#include "agendo/module/customer_info_module.h"
#include "agendo/module/request_fields.h"
#include "agendo/web/security_headers.h"

namespace tessaro::agendo {

namespace {

// Which page answers; the first that applies wins (after the login page).
struct PageChoice {
  bool ShowNewAppointment = false;
  bool ShowCustomerList = false;
  bool ShowCustomerPage = false;
  bool ShowAddressList = false;
  bool ShowSelectedAddress = false;
  bool ShowAddressForm = false;
};

}  // namespace

void TCustomerInfoModule::CustomerInfoModuleTerminAction(const web::Request& request, web::Response& response) {
  const web::FormFields& form = request.fields;
  DateTime appointment_day = today();
  DateTime appointment_time = time_part(options_.now);
  state_.LoggedIn = false;
  state_.CustomerFrom = 0;
  state_.CustomerTo = 99999;
  state_.SelectedFrom = 0;
  state_.SelectedTo = 99999;
  use_template_if_present(Termin, "formulare\\Termine.htm");
  feed_server_ = {request.server_name, request.server_port, request.https, request.script_name};

  // A rejected number or date ends the request here, before the log line.
  state_.CurrentLftNr = integer_field(form, "LftNr", state_.CurrentLftNr);
  appointment_day = date_field(form, "Datum", appointment_day, today());
  appointment_time = date_time_field(form, "Zeit", appointment_time, today());
  if (auto password = form.present("Password")) state_.UserPassword = *password;
  if (auto user = form.present("Benutzer")) state_.UserName = *user;
  state_.PreviousLftNr = integer_field(form, "AlteLftNr", state_.PreviousLftNr);
  // The built-in pages name the first range input "Beginn"; it counts when "TerminBeginn" is
  // not sent.
  const char* begin_field = form.has("TerminBeginn") ? "TerminBeginn" : "Beginn";
  state_.RangeBegin = date_field_or(form, begin_field, state_.RangeBegin, today(), today());
  state_.RangeEnd = date_field_or(form, "Ende", state_.RangeEnd, DateTime{today().days + 7}, today());
  if (auto filter = form.present("NameFilter")) state_.NameFilterText = *filter;

  // "Abmelden" has the browser drop the pages it kept, also when the login is no longer valid.
  if (form.value("Anfrage") == "Abmelden") response.add_header("Clear-Site-Data", std::string(web::kClearKeptPages));
  const Login login = check_login(request);
  if (login != Login::Correct) {
    if (login != Login::Refused) log_access(false, request);  // a refusal has its own line
    answer_login_page(login, response);
    return;
  }
  log_access(true, request);

  PageChoice show;
  // Customer button: a value that is no number leaves the selection as it was.
  if (form.has("Kunde")) {
    if (auto number = integer_if_valid(form, "Kunde")) {
      state_.SelectedFrom = *number;
      state_.SelectedTo = *number;
      state_.CurrentLftNr = *number;
    }
    show.ShowSelectedAddress = true;
    use_template_if_present(Adressen, "formulare\\Kunde.htm");
  }
  if (form.has("Loeschen")) {
    delete_appointment(appointment_day, appointment_time);
    show.ShowSelectedAddress = true;
    use_template_if_present(Adressen, "formulare\\Kunde.htm");
    state_.SelectedFrom = state_.CurrentLftNr;
    state_.SelectedTo = state_.CurrentLftNr;
  }
  if (form.has("Datei")) {
    send_download(form, response);
    return;
  }

  state_.ContractNumber = integer_if_valid(form, "Vertrag").value_or(0);
  std::string command = state_.ContractNumber != 0 ? std::string("Vertrag") : form.value("Anfrage");
  if (auto first = form.present("Anfrage1")) command = *first;

  auto select_current_address = [this, &show] {
    state_.SelectedFrom = state_.CurrentLftNr;
    state_.SelectedTo = state_.CurrentLftNr;
    show.ShowCustomerPage = true;
  };
  if (command.empty()) {
    // No command: the appointment plan, unless a flag above chose another page.
  } else if (command == "Abmelden") {
    state_.UserName.clear();
    state_.UserPassword.clear();
    state_.LoggedIn = false;
  } else if (command == "Neue Adresse" || command == "Adresse bearbeiten") {
    use_template(Aendern, "formulare/adresseingabe.htm");
    show.ShowAddressForm = true;
  } else if (command == "Kunden") {
    use_template_if_present(Kunde, "formulare\\" + command + ".htm");
    show.ShowCustomerList = true;
  } else if (command == "Adressen") {
    show.ShowAddressList = true;
    use_template_if_present(Adressen, "formulare\\" + command + ".htm");
  } else if (command == "Termine") {
    use_template_if_present(Termin, "formulare\\" + command + ".htm");
  } else if (command == "Kalender abonnieren" || command == "Neuer Kalenderschlüssel") {
    // A new secret ends the old one: every calendar that subscribed with it is refused from now on.
    if (command == "Neuer Kalenderschlüssel")
      FeedGenerations(state_path(kFeedGenerationsFile)).renew(state_.EmployeeNumber);
    use_template(Termin, "formulare\\kalender.htm");
    // The page shows the feed's secret: never kept by the browser, nor shown again by Back.
    response.add_header("Cache-Control", "private, no-store");
  } else if (command == "Loeschen") {
    show.ShowSelectedAddress = true;
  } else if (command == "Neuer Termin") {
    use_template(Ntermin, "formulare\\neuertermin.htm");
    show.ShowNewAppointment = true;
  } else if (command == "Dokumente") {
    use_template(Kunde, "formulare\\dokumente.htm");
    select_current_address();
  } else if (command == "Verträge") {
    use_template(Kunde, "formulare\\Vertraege.htm");
    select_current_address();
  } else if (command == "Vertrag") {
    use_template(Kunde, "formulare\\Vertrag.htm");
    select_current_address();
  } else if (command == "Neuer Vertrag") {
    try {
      use_template(Kunde, contracts::new_contract(ctx_, form));
    } catch (const SaveRefused& refused) {
      // Nothing created: the contract list again, saying why.
      state_.Refused = RefusedSave::of(refused, form.all());
      use_template(Kunde, "formulare\\Vertraege.htm");
    }
    select_current_address();
  } else if (command == "Vertrag speichern" || command == "Vertrag laden") {
    try {
      use_template(Kunde, contracts::save_contract(ctx_, form, command == "Vertrag laden"));
      if (command == "Vertrag speichern") state_.Saved = SavedNote{"Vertrag", {}, {}, form.value("VertNr")};
    } catch (const SaveRefused& refused) {
      // Nothing stored: the form again, with what was typed and why it was refused.
      state_.Refused = RefusedSave::of(refused, form.all());
      use_template(Kunde, "formulare\\Vertrag.htm");
    }
    select_current_address();
  }

  const web::PageProducer& page = !state_.LoggedIn                                   ? Root
                                  : show.ShowNewAppointment                          ? Ntermin
                                  : show.ShowCustomerList || show.ShowCustomerPage   ? Kunde
                                  : show.ShowAddressList || show.ShowSelectedAddress ? Adressen
                                  : show.ShowAddressForm                             ? Aendern
                                                                                     : Termin;
  if (state_.Refused) response.set_status(state_.Refused->status(), std::string(state_.Refused->status_text()));
  response.set_content(page.content());
}

// The appointment (day, time, logged-in employee, current address): an employee can delete only
// his own appointments. A key that matches nothing deletes nothing.
void TCustomerInfoModule::delete_appointment(DateTime day, DateTime time) {
  table::Table& appointments = tables_.Table3;
  appointments.open();
  if (appointments.find_key({day, time, state_.EmployeeNumber, state_.CurrentLftNr})) appointments.remove();
}

void TCustomerInfoModule::send_download(const web::FormFields& form, web::Response& response) {
  const std::int64_t number = integer_field(form, "Datei", 0);
  documents::DownloadAnswer answer = documents::prepare_download(ctx_, number);
  if (answer.file) response.set_content_file(std::move(*answer.file));
  else response.set_content(answer.content);
  if (!answer.content_type.empty()) response.set_content_type(answer.content_type);
  for (const auto& [name, value] : answer.headers) response.add_header(name, value);
  if (!answer.title.empty()) response.set_title(answer.title);
}

}  // namespace tessaro::agendo
