// Tag "Vertdetails": the form of one contract of the customer shown, as six tables of inputs.
#include <array>
#include <exception>
#include <string>

#include "common/german_format.h"
#include "agendo/web/html.h"
#include "agendo/contracts/contract_html.h"
#include "agendo/contracts/contracts.h"
#include "agendo/core/save_refusal.h"
#include "common/text.h"

namespace tessaro::agendo::contracts {

namespace {

// Builds the HTML of a contract form and answers two questions about the form's fields: their
// captions and their maximum lengths. A request enters at contract_details(), which has details()
// select the contract by filter, ask read_only_reason() whether it may be changed, and let
// ContractForm write six tables one after another. Field values come either from the contract
// record or from the posted values of a refused save, and one pointer in ContractForm decides
// which. The steps share the request's table objects and move their filters and cursors, so each
// step depends on the state the one before it left.
constexpr std::string_view kHeaderColour = "#FFFF00";
// risk_table() reads the labels in steps of this size and indexes a full group each time, so
// kRiskFields has to be a multiple of it or the last group would run past the array.
constexpr int kRiskGroupSize = 5;

// The captions of the form's columns, by the field each input is named after.
constexpr std::array<FieldLabel, 23> kLabels = {{
    {"VertNr", "Nummer"},
    {"Gesell", "Gesellschaft"},
    {"Sparte", "Sparte"},
    {"Beginn", "Beginn"},
    {"Ablauf", "Ablauf"},
    {"Scheinnr", "Schein-Nr"},
    {"Objekt", "Objekt"},
    {"Wert", "Wert"},
    {"Deckung", "Deckung"},
    {"Beitrag", "Jahres-Beitrag (Netto)"},
    {"Vorbeitrag", "Jahres-Beitrag (Vorjahr)"},
    {"Kuendig", "Kündigung"},
    {"HaftMonat", "Mitarb.-Haft."},
    {"Zahlweise", "Zahlweise"},
    {"Mitarbeiter", "Mitarbeiter 1"},
    {"Mitanderer", "Mitarbeiter 2"},
    {"Risiken", "Risiken/Bemerkung"},
    {"Gewerbe", "Gewerbe"},
    {"Inkasso", "Inkasso"},
    {"Antrag", "Antrag"},
    {"Fremd", "Fremdvertrag"},
    {"Endet", "Endet"},
    {"Aktiv", "Aktiv"},
}};

// Each cell is stored as the markup before and after the background colour, and header_row()
// receives the colour separately. The order of the cells must follow the order in which
// first_table() writes its inputs, as nothing else ties a caption to its column.
constexpr std::array<HeaderCell, 6> kFirstHeader = {{
    {"<td width=\"5%\" bgcolor=\"", "\" align=\"center\">Nummer</td>"},
    {"<td width=\"25%\" bgcolor=\"", "\" align=\"center\">Gesellschaft</td>"},
    {"<td width=\"25%\" bgcolor=\"", "\" align=\"center\">Sparte</td>"},
    {"<td width=\"10%\" bgcolor=\"", "\" align=\"center\">Beginn</td>"},
    {"<td width=\"10%\" bgcolor=\"", "\" align=\"center\">Ablauf</td>"},
    {"<td width=\"20%\" bgcolor=\"", "\" align=\"center\">Schein-Nr</td>"},
}};
constexpr std::array<HeaderCell, 1> kSecondHeader = {{
    {"<td width=\"10%\" bgcolor=\"", "\" align=\"center\">Objekt</td>"},
}};
constexpr std::array<HeaderCell, 7> kThirdHeader = {{
    {"<td width=\"20%\" bgcolor=\"", "\" align=\"center\">Wert</td>"},
    {"<td width=\"20%\" bgcolor=\"", "\" align=\"center\">Deckung</td>"},
    {"<td width=\"15%\"  bgcolor=\"", "\" align=\"center\">Jahres-Beitrag (Netto)</td>"},
    {"<td width=\"15%\" bgcolor=\"", "\" align=\"center\">Jahres-Beitrag (Vorjahr)</td>"},
    {"<td width=\"5%\" bgcolor=\"", "\" align=\"center\">Kündigung</td>"},
    {"<td width=\"5%\" bgcolor=\"", "\" align=\"center\">Mitarb.-Haft.</td>"},
    {"<td width=\"20%\" bgcolor=\"", "\" align=\"center\">Zahlweise</td>"},
}};
constexpr std::array<HeaderCell, 3> kFourthHeader = {{
    {"<td width=\"20%\" bgcolor=\"", "\" align=\"center\">Mitarbeiter 1</td>"},
    {"<td width=\"20%\" bgcolor=\"", "\" align=\"center\">Mitarbeiter 2</td>"},
    {"<td width=\"60%\" bgcolor=\"", "\" align=\"center\">Risiken/Bemerkung</td>"},
}};
// These captions stand above the check boxes of kCheckBoxes, so both arrays need the same length
// and order.
constexpr std::array<HeaderCell, 6> kFifthHeader = {{
    {"<td width=\"15%\" bgcolor=\"", "\" align=\"center\">Gewerbe</td>"},
    {"<td width=\"15%\" bgcolor=\"", "\" align=\"center\">Inkasso</td>"},
    {"<td width=\"15%\" bgcolor=\"", "\" align=\"center\">Antrag?</td>"},
    {"<td width=\"15%\" bgcolor=\"", "\" align=\"center\">Fremdvertrag?</td>"},
    {"<td width=\"15%\" bgcolor=\"", "\" align=\"center\">Endet?</td>"},
    {"<td width=\"25%\" bgcolor=\"", "\" align=\"center\">Aktiv?</td>"},
}};

// The option is cut just before its closing bracket so that third_table() can put " selected"
// between the two halves.
struct PaymentMode {
  std::int64_t value;
  std::string_view option_start;
  std::string_view option_end;
};
constexpr std::array<PaymentMode, 4> kPaymentModes = {{
    {12, "<option value=\"12\"", ">jährlich</option>"},
    {6, "<option value=\"6\"", ">halbjährlich</option>"},
    {3, "<option value=\"3\"", ">viereljährlich</option>"},
    {1, "<option value=\"1\"", ">monatlich</option>"},
}};

// Each name serves both as the contract field that is read and as the name of the posted input.
constexpr std::array<std::string_view, 6> kCheckBoxes = {"Gewerbe", "Inkasso", "Antrag", "Fremd", "Endet", "Aktiv"};

// Field names count from 1 while the label arrays count from 0, so callers pass the index plus
// one: index 0 belongs to RisikoFeld1.
std::string risk_field_name(int number) { return "RisikoFeld" + std::to_string(number); }

// An option for a stored value that the box does not list (0, an unknown number, or no value),
// shown plainly and marked, so that a form posted back untouched stores what was stored.
std::string stored_option(std::string_view value) {
  const std::string shown = escape_attribute(value);
  return "<option value=\"" + shown + "\" selected>" + escape_html(value) + "</option>";
}

// The value of a select box: its number, and its text (empty for no value).
struct Choice {
  // A number of 0 may be a real value or stand for none at all; only the empty text tells them
  // apart, which is why the select boxes test both before they mark an option.
  std::int64_t number = 0;
  std::string text;
};

// Builds the form of the contract that Table5 is positioned on, or, after a refused save, of
// the values that were posted.
class ContractForm {
 public:
  // `stored`: the values of the contract even after a refused save (a form that only shows).
  ContractForm(ModuleContext& ctx, bool stored)
      : contract_(ctx.tables.Table5),
        companies_(ctx.tables.Table6),
        employees_(ctx.tables.Table1),
        refused_(ctx.state.Refused && !stored ? &*ctx.state.Refused : nullptr) {}

  // The order matters: the company, the line and the risk labels are needed by later tables, and
  // line_box() narrows the company table to one company, so the labels and the company box must be
  // done before it. Fields of the contract are read throughout, so its table is closed only at the
  // end.
  std::string build() {
    company_ = choice("Gesell");
    line_ = choice("Sparte");
    read_risk_labels();

    std::string html;
    first_table(html);
    second_table(html);
    third_table(html);
    fourth_table(html);
    fifth_table(html);
    risk_table(html);
    companies_.close();
    contract_.close();
    return html;
  }

 private:
  // Every value of the form is read through here, choice() or flag(), so that the switch between
  // stored and posted values holds for all inputs alike.
  std::string text(std::string_view field) {
    if (refused_) return refused_->posted_value(field);
    return contract_.field_by_name(field).as_string();
  }
  Choice choice(std::string_view field) {
    const std::string shown = text(field);
    // Posted text that is no number gives 0 but keeps its text, so that the box can still show
    // what was entered.
    if (refused_) return Choice{parse_integer(shown).value_or(0), shown};
    return Choice{contract_.field_by_name(field).as_integer(), shown};
  }
  bool flag(std::string_view field) {
    // The text compared is the value that fifth_table() gives its check boxes. A browser sends
    // nothing for an unchecked box.
    if (refused_) return refused_->posted_value(field) == "True";
    return contract_.field_by_name(field).as_boolean();
  }
  std::string attribute(std::string_view field) { return escape_attribute(text(field)); }
  // The size is written without quotes of its own, so a caller that needs them passes them along:
  // "10" becomes size=10, and "\"100%\"" becomes size="100%". Field and name are separate because
  // the posted name can differ in spelling from the field.
  std::string text_input(std::string_view size, std::string_view field, std::string_view name) {
    return "<td><input type=\"text\" size=" + std::string(size) + " value=\"" + attribute(field) + "\" name=\"" +
           std::string(name) + "\"></td>";
  }

  // The labels of the contract's line record; all empty when gesell.db has no such record.
  void read_risk_labels() {
    // The table is reopened without a filter because the lookup and company_box() both need the
    // records of all companies. This happens ahead of the early returns, since company_box() walks
    // the table even when the contract has no company or line.
    companies_.close();
    companies_.set_filtered(false);
    companies_.open();
    if (company_.text.empty() || line_.text.empty()) return;
    // The key is company first, then line. When no record is found the labels stay empty, and
    // risk_table() then writes a table without rows.
    if (!companies_.find_key({table::Value{company_.number}, table::Value{line_.number}})) return;
    for (int i = 0; i < kRiskFields; ++i)
      risk_labels_[i] = companies_.field_by_name(risk_field_name(i + 1)).as_string();
  }

  void first_table(std::string& html) {
    html += kTableStart;
    html += header_row(kFirstHeader, kHeaderColour);
    html += "<tr>";
    // A browser still posts a readonly input, unlike a disabled one, so the contract's number
    // comes back with the form.
    html +=
        "<td><input type=\"text\" size=3 value=\"" + attribute("VertNr") + "\" name=\"VertNr\" readonly=readonly></td>";
    html += "<td>";
    company_box(html);
    html += "</select></td>";
    html += "<td>";
    line_box(html);
    html += "</select></td>";
    html += text_input("10", "Beginn", "Beginn");
    html += text_input("10", "Ablauf", "Ablauf");
    html += text_input("20", "Scheinnr", "Scheinnr");
    html += "</tr>";
    html += "</table>";
  }

  // One option per company, named by its first record in key order (its lowest line).
  void company_box(std::string& html) {
    html += "<select size=\"1\" name=\"Gesell\" onchange=sparte_aktualisiern()>";
    // The options are collected apart from the output because only after the loop is it known
    // whether one was marked; if none was, the stored value has to be written ahead of them.
    std::string options;
    bool marked = false;
    bool first = true;
    std::int64_t run = 0;
    const table::Field number = companies_.field_by_name("Gesell");
    const table::Field name = companies_.field_by_name("GesellName");
    for (companies_.first(); !companies_.eof(); companies_.next()) {
      const std::int64_t company = number.as_integer();
      // Records of one company lie next to each other in key order, so comparing with the previous
      // number is enough: 3, 3, 7 gives one option for 3 and one for 7. The separate first flag
      // keeps a leading company 0 from being taken for a repeat of the initial run value.
      if (!first && company == run) continue;
      first = false;
      run = company;
      options += "<option value=\"" + escape_attribute(number.as_string()) + "\"";
      if (company == company_.number && !company_.text.empty()) {
        options += " selected";
        marked = true;
      }
      options += ">" + escape_html(name.as_string()) + "</option>";
    }
    if (!marked) html += stored_option(company_.text);
    html += options;
  }

  // The lines of the stored company; a company chosen in the browser shows after "Vertrag laden".
  void line_box(std::string& html) {
    html += "<select size=\"1\" name=\"Sparte\" onchange=sparte_aktualisiern()>";
    companies_.close();
    // The filter takes the parsed number, not the text, so a missing or unreadable company gives
    // "Gesell = 0". The filter stays on the table afterwards, which is why read_risk_labels()
    // clears it before each use.
    companies_.set_filter("Gesell = " + std::to_string(company_.number));
    companies_.set_filtered(true);
    companies_.open();
    std::string options;
    bool marked = false;
    // The fields are fetched after the table has been reopened and read anew for each record as
    // the loop moves the cursor.
    const table::Field number = companies_.field_by_name("Sparte");
    const table::Field name = companies_.field_by_name("SparteName");
    for (companies_.first(); !companies_.eof(); companies_.next()) {
      options += "<option value=\"" + escape_attribute(number.as_string()) + "\"";
      if (number.as_integer() == line_.number && !line_.text.empty()) {
        options += " selected";
        marked = true;
      }
      options += ">" + escape_html(name.as_string()) + "</option>";
    }
    if (!marked) html += stored_option(line_.text);
    html += options;
  }

  void second_table(std::string& html) {
    html += kTableStart;
    html += header_row(kSecondHeader, kHeaderColour);
    html += "<tr>";
    html += text_input("\"100%\"", "Objekt", "Objekt");
    html += "</tr>";
    html += "</table>";
  }

  void third_table(std::string& html) {
    html += kTableStart;
    html += header_row(kThirdHeader, kHeaderColour);
    html += "<tr>";
    html += text_input("15", "Wert", "Wert");
    html += text_input("15", "Deckung", "Deckung");
    html += text_input("8", "Beitrag", "Beitrag");
    // The field is read as Vorbeitrag but posted as VorBeitrag; code that handles the posted form
    // has to reckon with the second spelling.
    html += text_input("8", "Vorbeitrag", "VorBeitrag");
    html += text_input("2", "Kuendig", "Kuendig");
    html += text_input("2", "HaftMonat", "HaftMonat");
    html += "<td><select size=\"1\" name=\"Zahlweise\">";
    const Choice payment = choice("Zahlweise");
    std::string options;
    bool marked = false;
    for (const PaymentMode& mode : kPaymentModes) {
      options += mode.option_start;
      // A stored 6 marks the half-yearly option. A stored 2 matches none of the four, so
      // stored_option() adds a marked option with the value 2 in front of them.
      if (payment.number == mode.value && !payment.text.empty()) {
        options += " selected";
        marked = true;
      }
      options += mode.option_end;
    }
    if (!marked) html += stored_option(payment.text);
    html += options;
    html += "</select></td>";
    html += "</tr>";
    html += "</table>";
  }

  // Needs the employee table to be open, which fourth_table() sees to. Each call starts again at
  // the first record, so both boxes can be filled from the one open table.
  void employee_box(std::string& html, std::string_view name, const Choice& selected) {
    html += "<td><select size=\"1\" name=\"" + std::string(name) + "\">";
    std::string options;
    bool marked = false;
    const table::Field number = employees_.field_by_name("Nummer");
    const table::Field employee_name = employees_.field_by_name("Name");
    for (employees_.first(); !employees_.eof(); employees_.next()) {
      options += "<option value=\"" + escape_attribute(number.as_string()) + "\"";
      if (number.as_integer() == selected.number && !selected.text.empty()) {
        options += " selected";
        marked = true;
      }
      options += ">" + escape_html(employee_name.as_string()) + "</option>";
    }
    if (!marked) html += stored_option(selected.text);
    html += options;
    html += "</select></td>";
  }

  void fourth_table(std::string& html) {
    html += kTableStart;
    html += header_row(kFourthHeader, kHeaderColour);
    html += "<tr>";
    employees_.open();
    employee_box(html, "Mitarbeiter", choice("Mitarbeiter"));
    employee_box(html, "Mitanderer", choice("Mitanderer"));
    html += text_input("\"50\"", "Risiken", "Risiken");
    html += "</tr>";
    html += "</table>";
  }

  void fifth_table(std::string& html) {
    html += kTableStart;
    html += header_row(kFifthHeader, kHeaderColour);
    html += "<tr>";
    for (const std::string_view box : kCheckBoxes) {
      html += "<td align=\"center\"><input type=\"checkbox\" name=\"" + std::string(box) + "\" value=\"True\" ";
      if (flag(box)) html += "checked";
      html += "></td>";
    }
    html += "</tr>";
    html += "</table>";
  }

  // Three groups of five risk values; a group shows only when one of its labels is set, and
  // only the values with a label get an input.
  void risk_table(std::string& html) {
    html += kTableStart;
    // The groups start at indexes 0, 5 and 10. If only index 6 has a label, the first and third
    // groups are skipped, and the second writes five header cells and a single input, named
    // RisikoFeld7.
    for (int group = 0; group < kRiskFields; group += kRiskGroupSize) {
      bool any_label = false;
      for (int i = group; i < group + kRiskGroupSize; ++i) any_label = any_label || !risk_labels_[i].empty();
      if (!any_label) continue;
      html += "<tr>";
      for (int i = group; i < group + kRiskGroupSize; ++i) {
        html += "<td width=\"20%\" bgcolor=\"";
        html += kHeaderColour;
        html += "\" align=\"center\">" + escape_html(risk_labels_[i]) + "</td>";
      }
      html += "</tr>";
      html += "<tr>";
      for (int i = group; i < group + kRiskGroupSize; ++i) {
        if (risk_labels_[i].empty()) continue;
        const std::string name = risk_field_name(i + 1);
        html += "<td align=\"center\"><input type=\"input\" size=10 value=\"" + attribute(name) + "\" name=\"" + name +
                "\"></td>";
      }
      html += "</tr>";
    }
    html += "</table>";
  }

  table::Table& contract_;
  table::Table& companies_;
  table::Table& employees_;
  // Null means that values come from contract_. Otherwise it points into the request state, so the
  // form must not outlive the context it was built from.
  const RefusedSave* refused_;
  Choice company_;
  Choice line_;
  std::array<std::string, kRiskFields> risk_labels_;
};

// Closes the table first, so that the new filter is in place when it opens again. Both the
// contract's number and the customer's go into the selection.
void select_contract(table::Table& contracts, const RequestState& state) {
  contracts.close();
  contracts.set_filter(contract_selection(state.ContractNumber, state.CurrentLftNr));
  contracts.set_filtered(true);
  contracts.open();
}

// Why the contract can only be shown, not changed: its address or the contract itself is no
// longer active. Empty when it can be changed. Leaves the contract table on an inactive contract.
std::string read_only_reason(ModuleContext& ctx) {
  const RequestState& state = ctx.state;
  table::Table& contracts = ctx.tables.Table5;
  std::string reason;
  // Reads the current record of Table2, so that table must already be open and stand on the
  // customer's address.
  if (!ctx.tables.Table2.field_by_name("Aktiv").as_boolean())
    reason = "Die Adresse " + std::to_string(state.CurrentLftNr) +
             " ist nicht aktiv: ihre Verträge können hier nur angesehen, nicht geändert werden.";
  // A contract was selected, so only the address can stand in the way; the reason is still empty
  // if the address is active.
  if (!contracts.is_empty()) return reason;
  // An inactive contract (a page from before it ended): shown as it is stored.
  contracts.close();
  // The filter has to go before the lookup, since the selection has just come up empty. The key is
  // the customer's number followed by the contract's, so a contract of another customer is not
  // found.
  contracts.set_filtered(false);
  contracts.open();
  if (contracts.find_key({table::Value{state.CurrentLftNr}, table::Value{state.ContractNumber}}) &&
      !contracts.field_by_name("Aktiv").as_boolean()) {
    // A reason from the address takes precedence over the one from the contract.
    if (reason.empty())
      reason = "Der Vertrag " + std::to_string(state.ContractNumber) +
               " ist nicht aktiv: er kann hier nur angesehen, nicht geändert werden.";
    // The table is left unfiltered and standing on the contract found, and the form reads that
    // record; selecting again at this point would lose it.
    return reason;
  }
  select_contract(contracts, state);  // no contract of that number: the empty form
  return reason;
}

// The selection must come first because read_only_reason() judges by whether it is empty. With a
// reason present, the form ignores posted values. Inputs in a disabled fieldset are not submitted
// by a browser, so the hidden number stands outside it.
std::string details(ModuleContext& ctx) {
  select_contract(ctx.tables.Table5, ctx.state);
  const std::string reason = read_only_reason(ctx);
  if (reason.empty()) return ContractForm(ctx, false).build();
  // The stored values behind a disabled fieldset, and the contract's number for the buttons of
  // the page, whose save then says why nothing can be stored.
  return "<div class=\"refusal\" role=\"status\"><p>" + escape_html(reason) + "</p></div><fieldset disabled>" +
         ContractForm(ctx, true).build() + "</fieldset><input type=\"hidden\" name=\"VertNr\" value=\"" +
         std::to_string(ctx.state.ContractNumber) + "\">";
}

}  // namespace

std::string contract_details(ModuleContext& ctx) {
  return render_for_customer(ctx, [&] { return details(ctx); });
}

// Risk fields are tried first, ignoring case, because their captions vary with the contract's
// line. For "risikofeld3" the result is the third label, or "Risikofeld 3" when that label is
// empty; a field such as "Beginn" matches none and gets its fixed caption from kLabels.
std::string contract_label(std::string_view field, const RiskLabels& risks) {
  for (int i = 0; i < kRiskFields; ++i) {
    if (!iequals(field, risk_field_name(i + 1))) continue;
    const std::string& label = risks[static_cast<std::size_t>(i)];
    return label.empty() ? "Risikofeld " + std::to_string(i + 1) : label;
  }
  return label_of(kLabels, field);
}

// Returns name=size pairs separated by spaces, such as "A=10 B=30", for the text fields of the
// contract table, escaped for use within an attribute.
std::string field_lengths(ModuleContext& ctx) {
  table::Table& contracts = ctx.tables.Table5;
  try {
    // A table that is already open is left as it is, with its filter and position; one opened here
    // stays open.
    if (!contracts.active()) contracts.open();
  } catch (const std::exception&) {
    return {};  // no contract table this year: no form either
  }
  std::string lengths;
  for (const table::FieldDef& field : contracts.definition().fields) {
    // Only Alpha fields are listed, so numbers, dates and flags get no length here.
    if (field.type != table::FieldType::Alpha) continue;
    lengths += (lengths.empty() ? "" : " ") + field.name + "=" + std::to_string(field.size);
  }
  return escape_attribute(lengths);
}

}  // namespace tessaro::agendo::contracts
