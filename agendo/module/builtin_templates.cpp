/*
 * Holds the text of four HTML pages as string literals and joins each into one string. Tags such
 * as #Benutzer, in angle brackets, are left in the text as they stand; nothing is filled in here.
 * The login page and the appointment plan are written out in full, while the customer page and the
 * address list share one frame and differ in a single data line. The range inputs and the button
 * row are shared constants, so a change to one shows on several pages.
 */
#include "agendo/module/builtin_templates.h"

#include <initializer_list>
#include <string_view>

namespace tessaro::agendo {

namespace {

// The last piece gets its CR LF too, and an empty piece gives a blank line: "a" and "" become "a",
// CR LF, CR LF.
std::string lines(std::initializer_list<std::string_view> text) {
  std::string out;
  for (std::string_view line : text) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// The range inputs keep the names the pages always had: the first is "Beginn" (filled by the
// tag "Beginn", which the tag handlers answer like "TerminBeginn").
constexpr std::string_view kRangeInputs =
    "Termine von: <input type=\"text\" name=\"Beginn\" value=\"<#Beginn>\">   bis: <input type=\"text\" "
    "name=\"Ende\" value=\"<#Ende>\">     <BR>";
// The submit buttons share the name "Anfrage", so the browser sends the value of the one pressed.
// That value is label and posted word at once: changing the wording changes what the server
// receives.
constexpr std::string_view kListButtons =
    "<p><input type=\"submit\" value=\"Termine\" name=\"Anfrage\"><input type=\"submit\" value=\"Kunden\" "
    "name=\"Anfrage\"><input type=\"submit\" value=\"Adressen\" name=\"Anfrage\"><input type=\"submit\" "
    "value=\"Neue Adresse\" name=\"Anfrage\"> <input type=\"reset\" value=\"Zurücksetzen\" name=\"B2\"></p>";

std::string customer_page(std::string_view data_tag_line) {
  return lines({
      "<form method=\"POST\" action=\"<#ScriptName>\">",
      "<input type=\"hidden\" name=\"Benutzer\" value=\"<#Benutzer>\">",
      "<input type=\"hidden\" name=\"Password\" value=\"<#Password>\">",
      data_tag_line,
      "<#Terminplan><BR>",
      kRangeInputs,
      kListButtons,
      "</form>",
  });
}

}  // namespace

std::string root_template() {
  return lines({
      "<HTML>",
      "<TITLE>Termine - Online Demonatration </TITLE>",
      "<BODY>",
      "<H3>Tessaro Online-Termine</H3>",
      "",
      "<form method=\"POST\" action=\"<#ScriptName>\">",
      "Benutzername: <input type=\"text\" name=\"Benutzer\" size=\"20\" value=\"<#Benutzer>\">&nbsp;&nbsp;&nbsp;",
      "Passwort:         <input type=\"password\" name=\"Password\" size=\"20\" value=\"<#Password>\">&nbsp;",
      "<BR>",
      kListButtons,
      "</form>",
      "</BODY>",
      "</HTML>",
      "",
      "",
      " ",
      " ",
  });
}

// The form's path is written out here, where the other pages take it from the tag ScriptName. The
// buttons are its own as well, because "Neuer Termin" and "Abmelden" are not in kListButtons.
std::string termin_template() {
  return lines({
      "<HTML>",
      "<TITLE>Termine - Online Demonatration </TITLE>",
      "<BODY>",
      "<H3>Tessaro Online-Termine</H3>",
      "<form method=\"POST\" action=\"/scripts/agendo.exe/tessaro\">",
      "<input type=\"hidden\" name=\"Benutzer\" value=\"<#Benutzer>\">",
      "<input type=\"hidden\" name=\"Password\" value=\"<#Password>\">",
      "",
      "Hallo <#Benutzer>, deine nächsten Termine sind: <BR>",
      "",
      "<#Terminplan> <BR>",
      "",
      "<#Datum> <#Zeit><BR>",
      kRangeInputs,
      "<input type=\"submit\" value=\"Termine\" name=\"Anfrage\"><input type=\"submit\" value=\"Neuer Termin\" "
      "name=\"Anfrage\">",
      "<p><input type=\"submit\" value=\"Kunden\" name=\"Anfrage\"><input type=\"submit\" value=\"Adressen\" "
      "name=\"Anfrage\"><input type=\"submit\" value=\"Neue Adresse\" name=\"Anfrage\"> ",
      "</p>",
      "<p> <input type=\"submit\" value=\"Abmelden\" name=\"Anfrage\"></p>",
      "</form>",
      "</BODY>",
  });
}

std::string kunde_template() { return customer_page("<#Kundendaten><BR>"); }

std::string adressen_template() { return customer_page("<#Adressliste><BR>"); }

}  // namespace tessaro::agendo
