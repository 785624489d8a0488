// The tag handlers of the six producers. Values from the request go into the page escaped (they
// may stand in attributes or text); the subsystems' tags return ready-escaped text.
#include <string>

#include "agendo/appointments/appointment_plan.h"
#include "agendo/appointments/plan_places.h"
#include "common/german_format.h"
#include "agendo/web/html.h"
#include "agendo/contracts/contracts.h"
#include "agendo/customers/customer_tags.h"
#include "agendo/documents/documents.h"
#include "agendo/module/customer_info_module.h"

namespace tessaro::agendo {

namespace {

// Safe in quoted attribute values and between tags alike (the templates quote every attribute a
// tag fills).
std::string value_text(std::string_view value) { return escape_attribute(value); }

std::string number_text(std::int64_t number) { return std::to_string(number); }

// One hour later as the new-appointment form computes it; only the time of day is shown, so
// 23:30 gives 00:30.
constexpr double kOneHour = 0.0416667;

// The notice at the top of a form shown again after a refused save: "Nichts wurde gespeichert."
// and one line per refused field.
std::string refusal_notice(const RefusedSave& refused) {
  std::string html = "<div class=\"refusal\" role=\"alert\"><p><strong>Nichts wurde gespeichert.</strong> ";
  // Both branches close the paragraph and open the list, which the return statement closes again.
  // Only refused values bring the request to correct them.
  html += refused.cause == RefusalCause::Values ? "Bitte diese Angaben ändern und noch einmal speichern:</p><ul>"
                                                : "</p><ul>";
  // The reasons are escaped one by one as text, because the markup around them must stay as it is.
  for (const RefusedField& field : refused.fields) html += "<li>" + escape_html(field.reason) + "</li>";
  return html + "</ul></div>";
}

// The note after a save: what was stored, and what finds it on the page (the script marks the
// saved appointment or contract and brings it into view).
std::string saved_notice(const SavedNote& saved) {
  // The opening tag stays unfinished while the attributes are added; the return statement supplies
  // its ">". The visible text is collected unescaped and escaped once at the end.
  std::string html = "<p class=\"saved\" role=\"status\"";
  std::string text = saved.what + " gespeichert";
  // For an appointment on 15.12.2026 at 09:00 the text becomes "Termin gespeichert: 15.12.2026,
  // 09:00 Uhr." Without a time it ends after the day, and data-zeit is empty.
  if (!saved.day.empty()) {
    html += " data-datum=\"" + escape_attribute(saved.day) + "\" data-zeit=\"" + escape_attribute(saved.time) + "\"";
    text += ": " + saved.day + (saved.time.empty() ? "" : ", " + saved.time + " Uhr");
  }
  // Replaces the text rather than adding to it, so the number stands before "gespeichert". If a
  // day is set as well, its attributes remain but it drops out of the text.
  if (!saved.contract.empty()) {
    html += " data-vertrag=\"" + escape_attribute(saved.contract) + "\"";
    text = saved.what + " " + saved.contract + " gespeichert";
  }
  return html + ">" + escape_html(text) + ".</p>";
}

}  // namespace

// The address becomes a link only with http or https. With any other scheme, such as javascript:,
// it appears as escaped text without an anchor.
std::string TCustomerInfoModule::banner() const {
  const std::string& url = options_.settings.MakerUrl;
  const std::string maker = has_safe_scheme(url, {"http", "https"})
                                ? "<a href=\"" + escape_attribute(url) + "\">" + escape_html(url) + "</a>"
                                : escape_html(url);
  return "Tessaro Online &ndash; " + maker;
}

// What a logged-in page passes on to the next request: the session token, as the tests for these
// tags expect. Without a login the field stays empty, so a password that was sent does not come
// back in the page.
std::string TCustomerInfoModule::session_field() const {
  return state_.LoggedIn ? value_text(state_.UserPassword) : std::string();
}

// Every name except "Ende" gives the beginning, so callers must pass only the range tags they have
// matched.
std::string TCustomerInfoModule::range_tag(std::string_view tag) const {
  return value_text(format_date_time(tag == "Ende" ? state_.RangeEnd : state_.RangeBegin));
}

// Tags of the login page. The demo user appears only while no name was sent; otherwise the name
// sent is shown again, escaped. A tag not matched here becomes empty text, as in the handlers for
// the plan, customer and new-appointment pages.
std::string TCustomerInfoModule::RootHTMLTag(std::string_view tag, std::string_view) {
  if (tag == "Benutzer") return value_text(state_.UserName.empty() ? options_.settings.DemoUser : state_.UserName);
  // A password sent is never shown again: only the demo password pre-fills the field.
  if (tag == "Password") return state_.UserPassword.empty() ? value_text(options_.settings.DemoPassword) : "";
  if (tag == "ScriptName" || tag == "MODULENAME") return value_text(state_.ScriptPath);
  if (tag == "Version") return banner();
  if (tag == "LoginFehler") return login_message();
  return {};
}

// Tags of the employee's plan page. The tags with a condition on the state fall through to the
// empty text when it doesn't hold, so a template may always contain "Gespeichert" or
// "Kalenderabo".
std::string TCustomerInfoModule::TerminHTMLTag(std::string_view tag, std::string_view) {
  if (tag == "Benutzer") return value_text(state_.UserName);
  if (tag == "Password") return session_field();
  if (tag == "ScriptName") return value_text(state_.ScriptPath);
  if (tag == "Version") return banner();
  if (tag == "Datum") return format_long_day(today());
  if (tag == "Zeit") return format_hh_mm(options_.now);
  if (tag == "TerminBeginn" || tag == "Beginn" || tag == "Ende") return range_tag(tag);
  if (tag == "NameFilter") return value_text(state_.NameFilterText);
  if (tag == "LftNr" || tag == "AlteLftNr") return number_text(state_.CurrentLftNr);
  if (tag == "Terminplan") return appointments::employee_plan(ctx_);
  if (tag == "Terminorte") return appointments::plan_places(ctx_);
  if (tag == "Gespeichert" && state_.Saved) return saved_notice(*state_.Saved);
  if (tag == "Kalenderabo" && state_.LoggedIn) return subscription_block();
  return {};
}

// Tags of the customer pages. Many answers equal those of TerminHTMLTag, so a change to a common
// tag belongs in both. "Terminplan" differs: here it is the plan of the address, there that of the
// employee.
std::string TCustomerInfoModule::KundeHTMLTag(std::string_view tag, std::string_view) {
  if (tag == "Benutzer") return value_text(state_.UserName);
  if (tag == "Password") return session_field();
  if (tag == "ScriptName") return value_text(state_.ScriptPath);
  if (tag == "Version") return banner();
  if (tag == "Datum") return format_long_day(today());
  if (tag == "Zeit") return format_hh_mm(options_.now);
  if (tag == "TerminBeginn" || tag == "Beginn" || tag == "Ende") return range_tag(tag);
  if (tag == "NameFilter") return value_text(state_.NameFilterText);
  if (tag == "LftNr" || tag == "AlteLftNr") return number_text(state_.CurrentLftNr);
  if (tag == "Terminplan") return appointments::address_plan(ctx_);
  if (tag == "Kundendaten") return customers::customer_data(ctx_);
  if (tag == "Kundenliste") return customers::customer_list(ctx_);
  if (tag == "Prioritaet") return customers::priority_line(ctx_);
  if (tag == "Kundenbereich") return customers::customer_range_line(ctx_);
  if (tag == "Adressliste") return customers::address_list(ctx_);
  if (tag == "Dokliste") return documents::document_list(ctx_);
  if (tag == "Vertliste") return contracts::contract_list(ctx_);
  if (tag == "Vertdetails") return contracts::contract_details(ctx_);
  if (tag == "Feldlaengen") return contracts::field_lengths(ctx_);
  // The subsystem calls take only the context, so whatever selects their data must already be in
  // it when the page is produced.
  if (tag == "Fehlermeldung" && state_.Refused) return refusal_notice(*state_.Refused);
  if (tag == "Terminorte") return appointments::plan_places(ctx_);
  if (tag == "Gespeichert" && state_.Saved) return saved_notice(*state_.Saved);
  if (tag == "Karte") return appointments::map_service(options_.settings);
  return {};
}

// Unlike the other handlers this one collects a replacement and passes every tag on to
// address_form_tag, including names it doesn't know, such as "Name", which arrive there with an
// empty replacement. Only the refusal notice returns directly.
std::string TCustomerInfoModule::AendernHTMLTag(std::string_view tag, std::string_view) {
  std::string replacement;
  // "AlteLftNr" falls back to the previous number when there is no current one: current 0 and
  // previous 2 give 2, current 4 and previous 2 give 4. "LftNr" gives 0 and 4 in the same cases.
  if (tag == "Benutzer") replacement = value_text(state_.UserName);
  else if (tag == "Password") replacement = session_field();
  else if (tag == "AlteLftNr")
    replacement = number_text(state_.CurrentLftNr != 0 ? state_.CurrentLftNr : state_.PreviousLftNr);
  else if (tag == "LftNr") replacement = number_text(state_.CurrentLftNr);
  else if (tag == "Version") replacement = banner();
  else if (tag == "ScriptName") replacement = value_text(state_.ScriptPath);
  else if (tag == "Fehlermeldung" && state_.Refused) return refusal_notice(*state_.Refused);
  return customers::address_form_tag(ctx_, tag, std::move(replacement));
}

std::string TCustomerInfoModule::NterminHTMLTag(std::string_view tag, std::string_view) {
  // Has to stand before the ordinary answers, or the defaults below would replace the date, time
  // and number that were typed. Tags not named in this block continue below as usual.
  if (state_.Refused) {
    // The form of a refused save again, with what was typed.
    const RefusedSave& refused = *state_.Refused;
    if (tag == "Fehlermeldung") return refusal_notice(refused);
    if (tag == "Datum" || tag == "Zeit" || tag == "ZeitBis" || tag == "KundenNr" || tag == "Termin")
      return value_text(refused.posted_value(tag));
    // The result is the attribute itself, not a value. On a form without a refusal the tag finds
    // no match below and the box stays unticked.
    if (tag == "AlarmON") return refused.posted_value("AlarmON") == "ON" ? "checked" : "";
  }
  // An empty field instead of 0 when no address is chosen, while "LftNr" further down still prints
  // the 0.
  if (tag == "KundenNr") return state_.CurrentLftNr != 0 ? number_text(state_.CurrentLftNr) : std::string();
  if (tag == "Benutzer") return value_text(state_.UserName);
  if (tag == "Password") return session_field();
  if (tag == "ScriptName") return value_text(state_.ScriptPath);
  if (tag == "Version") return banner();
  if (tag == "Datum") return format_short_date(today());
  if (tag == "Zeit") return format_hh_mm(options_.now);
  // time_part drops the day that the sum may run into. The constant lies slightly above 1/24, so
  // the sum lands just after the full hour and not just before it: 10:00 gives 11:00.
  if (tag == "ZeitBis") return format_hh_mm(time_part(DateTime{options_.now.days + kOneHour}));
  if (tag == "LftNr" || tag == "AlteLftNr") return number_text(state_.CurrentLftNr);
  return {};
}

}  // namespace tessaro::agendo
