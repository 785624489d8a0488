// The two actions the module's forms post to: "/aendern" (address save) and "/neuertermin"
// (new appointment). Each checks the login (without an access log line of its own), hands the
// storing to its subsystem and answers with a page.
#include "agendo/appointments/new_appointment.h"
#include "agendo/customers/address_save.h"
#include "agendo/module/customer_info_module.h"
#include "agendo/module/request_fields.h"

namespace tessaro::agendo {

// Needs state_.Refused set and the form's template chosen beforehand, since it dereferences the
// first and renders the second.
void TCustomerInfoModule::answer_refused(web::Response& response, web::PageProducer& form) {
  response.set_status(state_.Refused->status(), std::string(state_.Refused->status_text()));
  response.set_content(form.content());
}

void TCustomerInfoModule::CustomerInfoModuleAendernAction(const web::Request& request, web::Response& response) {
  const web::FormFields& form = request.fields;
  // Cleared first, so that no earlier login counts for this request.
  state_.LoggedIn = false;
  if (auto password = form.present("Password")) state_.UserPassword = *password;
  if (auto user = form.present("Benutzer")) state_.UserName = *user;
  // A number that does not convert raises ConversionError here, before the login is checked; a
  // missing one keeps the current value.
  state_.CurrentLftNr = integer_field(form, "LftNr", state_.CurrentLftNr);
  state_.PreviousLftNr = integer_field(form, "AlteLftNr", 0);

  if (const Login login = check_login(request); login != Login::Correct) {
    answer_login_page(login, response);
    return;
  }
  table::Table& employee = tables_.Table1;
  // Read only after a correct login, because the values come from the record Table1 then stands
  // on.
  state_.CustomerFrom = employee.field_by_name("KundeVon").as_integer();
  state_.CustomerTo = employee.field_by_name("KundeBis").as_integer();

  // Both conditions are needed: with "Abbrechen", or without a Name field, nothing is stored and
  // the customer page follows directly.
  if (form.value("Anfrage") == "Speichern" && form.has("Name")) {
    // save_address can change the current number (a posted 0 becomes the new record's number), so
    // the posted one is kept to be put back on refusal.
    const std::int64_t posted_address = state_.CurrentLftNr;
    try {
      customers::save_address(ctx_, form);
      state_.Saved = SavedNote{"Adresse", {}, {}, {}};
    } catch (const SaveRefused& refused) {
      // Nothing is stored: the form again, with what was typed and why it was refused.
      state_.CurrentLftNr = posted_address;
      state_.Refused = RefusedSave::of(refused, form.all());
      use_template(Aendern, "formulare/adresseingabe.htm");
      answer_refused(response, Aendern);
      return;
    }
  }

  // With LftNr 0 and AlteLftNr 9 the page shows customer 9; with both 0 the appointments page is
  // the answer.
  if (state_.CurrentLftNr == 0 && state_.PreviousLftNr != 0) state_.CurrentLftNr = state_.PreviousLftNr;
  if (state_.CurrentLftNr != 0) {
    // Both ends get the same number, so the selection holds one customer: 9 to 9.
    state_.SelectedFrom = state_.CurrentLftNr;
    state_.SelectedTo = state_.CurrentLftNr;
    use_template(Kunde, "formulare\\Kunde.htm");
    response.set_content(Kunde.content());
  } else {
    use_template(Termin, "formulare\\Termine.htm");
    response.set_content(Termin.content());
  }
}

void TCustomerInfoModule::CustomerInfoModuleNeuerterminAction(const web::Request& request, web::Response& response) {
  const web::FormFields& form = request.fields;
  state_.LoggedIn = false;
  if (auto password = form.present("Password")) state_.UserPassword = *password;
  if (auto user = form.present("Benutzer")) state_.UserName = *user;
  state_.CurrentLftNr = integer_field(form, "LftNr", state_.CurrentLftNr);
  // Chosen before the login check, for the answers that end in the last lines; a failed login or a
  // refused save renders another template.
  use_template_if_present(Termin, "formulare/termine.htm");

  const Login login = check_login(request);
  if (login == Login::Correct) {
    table::Table& employee = tables_.Table1;
    state_.CustomerFrom = employee.field_by_name("KundeVon").as_integer();
    state_.CustomerTo = employee.field_by_name("KundeBis").as_integer();
  }
  // A failed login does not return early: it skips this block and reaches the login page at the
  // end.
  if (state_.LoggedIn && form.value("Anfrage") == "Speichern") {
    try {
      appointments::save_appointment(ctx_, form);
      // The note takes date and time as posted, not as parsed.
      state_.Saved = SavedNote{"Termin", form.value("Datum"), form.value("Zeit"), {}};
    } catch (const SaveRefused& refused) {
      // All posted fields go along, so that the form can be filled with them again.
      state_.Refused = RefusedSave::of(refused, form.all());
      use_template(Ntermin, "formulare\\neuertermin.htm");
      answer_refused(response, Ntermin);
      return;
    }
  }
  if (state_.LoggedIn) response.set_content(Termin.content());
  else answer_login_page(login, response);
}

}  // namespace tessaro::agendo
