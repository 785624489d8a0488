/*
 * Turns address records into the HTML table rows that several pages share. For a row, the texts of
 * all shown fields are fetched in one call into `fields.row` and then written cell by cell through
 * an HtmlWriter, with RowStyle supplying the parts that differ between pages. E-mail and web
 * values are tested first and become links only if they pass. The table must stand on the wanted
 * record beforehand, since nothing here moves it.
 */
#include "agendo/customers/address_table.h"

#include <algorithm>
#include <array>

#include "agendo/web/html.h"
#include "agendo/web/html_writer.h"

namespace tessaro::agendo::customers {

using namespace std::string_view_literals;

namespace {

constexpr std::string_view kHeaderColour = "#99CCFF";

// The colour goes between the two parts, so `opening` ends just after the quote of `bgcolor` and
// `closing` begins with the matching quote.
struct HeaderCell {
  std::string_view opening;
  std::string_view closing;
};

// The order matches the six cells that write_address_row writes, and the widths add up to 100%.
constexpr std::array<HeaderCell, 6> kHeaderCells{{
    {"<td width=\"5%\" bgcolor=\"", "\" align=\"center\">LNr</td>"},
    {"<td width=\"5%\" bgcolor=\"", "\" align=\"center\">Kunde</td>"},
    {"<td width=\"25%\" bgcolor=\"", "\" align=\"center\">Name</td>"},
    {"<td width=\"25%\" bgcolor=\"", "\" align=\"center\">Anschrift</td>"},
    {"<td width=\"20%\" bgcolor=\"", "\" align=\"center\">Telefon</td>"},
    {"<td width=\"20%\" bgcolor=\"", "\" align=\"center\">Internet</td>"},
}};
// Zero-based index of the "Telefon" entry in kHeaderCells; it has to follow that entry if columns
// are moved.
constexpr std::size_t kPhoneColumn = 4;
constexpr std::string_view kJoinedPhoneClosing = "\"align=\"center\">Telefon</td>";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// Bytes of UTF-8 sequences (umlauts in names and domains) cannot change a link once escaped.
bool is_non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

bool is_local_part_char(char c) {
  return is_ascii_alnum(c) || is_non_ascii(c) || c == '.' || c == '_' || c == '-' || c == '+';
}
bool is_domain_char(char c) { return is_ascii_alnum(c) || is_non_ascii(c) || c == '.' || c == '-'; }

// True for empty text, so callers that need at least one character check that themselves.
bool consists_of(std::string_view text, bool (*pred)(char)) {
  for (char c : text)
    if (!pred(c)) return false;
  return true;
}

// The UTF-8 form of a value: its bytes, or converted into `buffer`.
std::string_view utf8_of(const StoredText& text, std::string& buffer) {
  // Here the view refers to the text itself and `buffer` stays untouched; otherwise it refers to
  // `buffer` and is lost at the next conversion into it.
  if (text.upper == nullptr) return text.bytes;
  buffer.clear();
  text.append_utf8(buffer);
  return buffer;
}

// " Tel:   0711 / 123456<br>": only when both parts are there.
void write_phone_line(HtmlWriter& cell, std::string_view label, const StoredText& area_code, const StoredText& number,
                      std::string_view line_end) {
  if (area_code.empty() || number.empty()) return;
  cell.raw(label);
  cell.escaped(area_code);
  cell.raw(" / "sv);
  cell.escaped(number);
  cell.raw(line_end);
}

// `<a href=PREFIX+value ATTRIBUTES> value</a>` when the value may be a link, else ` value`.
void write_link_or_text(HtmlWriter& cell, bool link, std::string_view open, std::string_view attributes,
                        std::string_view value) {
  if (link) {
    cell.raw(open);
    // The href value stands without quotes, so it needs stricter escaping than the visible text
    // below, where a blank does no harm.
    cell.escaped_unquoted(value);
    cell.raw(attributes);
  }
  cell.raw(' ');
  cell.escaped(value);
  if (link) cell.raw("</a>"sv);
}

}  // namespace

bool is_plain_email_address(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  // Must come before the checks below: consists_of accepts empty text, and front() and back() are
  // undefined on an empty view.
  if (local.empty() || domain.empty()) return false;
  if (!consists_of(local, is_local_part_char) || !consists_of(domain, is_domain_char)) return false;
  // The dot rules concern the domain only: "a@b..de" and "a@.de" fail, while a domain without a
  // dot passes.
  return domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string_view::npos;
}

std::string address_table_header(PhoneHeader phone_header) {
  std::string html = "<table border=\"1\" width=\"100%\" ><tr>";
  for (std::size_t column = 0; column < kHeaderCells.size(); ++column) {
    html += kHeaderCells[column].opening;
    html += kHeaderColour;
    html += (column == kPhoneColumn && phone_header == PhoneHeader::Joined) ? kJoinedPhoneClosing
                                                                            : kHeaderCells[column].closing;
  }
  html += "</tr>"sv;
  return html;
}

void reserve_for_address_rows(std::string& html, std::int64_t rows) {
  // A list row of the demo offices takes 280 bytes on average; a page stays below 64 MiB.
  constexpr std::size_t kRowBytes = 320;
  // 67108864 / 320 / 2 gives 104857 rows, so at most about 32 MiB is reserved; a longer list still
  // works, the string then grows as usual.
  constexpr std::size_t kMostRows = (64u << 20) / kRowBytes / 2;
  // Clamped while still signed: a negative count becomes 0 instead of a huge unsigned number.
  const std::size_t expected = static_cast<std::size_t>(std::clamp<std::int64_t>(rows, 0, kMostRows));
  // reserve() takes the total capacity, so the present size is added. For 1000 rows that is 320064
  // bytes beyond it.
  html.reserve(html.size() + expected * kRowBytes + 64);
}

AddressFields::AddressFields(table::Table& addresses) : table(addresses), Name(addresses.field_by_name("Name")) {
  // Must keep the order of the enum Shown, because the same index selects the name here, the entry
  // in `positions` and the text in `row`. A name missing at the end would still compile and leave
  // an empty name to be looked up.
  constexpr std::array<std::string_view, kShownCount> kNames{"LftNr",      "Kundennr",   "Vorname",  "Name",
                                                             "Anschrift1", "Anschrift2", "Land",     "PLZ",
                                                             "Stadt",      "Vorwahl1",   "Telefon1", "Vorwahl2",
                                                             "Telefon2",   "Vorwahl3",   "Fax",      "Email",
                                                             "Internet"};
  for (std::size_t i = 0; i < kShownCount; ++i) positions[i] = addresses.field_by_name(kNames[i]).index();
}

void AddressFields::read_row() { table.texts(positions, row); }

// Reads through the `Name` handle and not through `row`, so a list can filter on the name before
// read_row has run for the record. Its own buffer keeps it apart from `link_text`.
std::string_view AddressFields::name() { return utf8_of(Name.text(), name_text); }

std::string address_row(AddressFields& fields, const RowStyle& style) {
  std::string html;
  {
    // The inner block ends the writer's life before `html` is returned.
    HtmlWriter out(html);
    write_address_row(out, fields, style);
  }
  return html;
}

void write_address_row(HtmlWriter& out, AddressFields& fields, const RowStyle& style) {
  // Each value goes straight from the record into the page: a list has thousands of rows.
  fields.read_row();
  const auto& row = fields.row;
  using F = AddressFields;
  // May point into `link_text`, so both uses of the number have to come before the e-mail address
  // is converted into the same buffer.
  const std::string_view number = utf8_of(row[F::kLftNr], fields.link_text);
  out.raw("<tr><td><input type=\"submit\" name=\"Kunde\" value=\""sv);
  out.escaped(number);
  out.raw("\">"sv);
  if (style.hidden_lftnr) {
    out.raw("<input type=\"hidden\" name=\"LftNr\" value=\""sv);
    out.escaped(number);
    out.raw("\">"sv);
  }
  out.raw("</td><td>"sv);
  out.escaped(row[F::kKundennr]);
  out.raw("</td><td>"sv);
  out.escaped(row[F::kVorname]);
  out.raw(' ');
  out.escaped(row[F::kName]);
  out.raw("</td><td>"sv);
  // Only this line vanishes together with its break; the rest is fixed, so an empty address still
  // gives "<br>- <br>".
  if (!row[F::kAnschrift1].empty()) {
    out.escaped(row[F::kAnschrift1]);
    out.raw("<br>"sv);
  }
  out.escaped(row[F::kAnschrift2]);
  out.raw("<br>"sv);
  out.escaped(row[F::kLand]);
  out.raw('-');
  out.escaped(row[F::kPLZ]);
  out.raw(' ');
  out.escaped(row[F::kStadt]);
  out.raw("<br></td><td>"sv);
  // The labels are padded to eight characters each. The fax line has no break because it is the
  // last; `phone_end` closes the cell.
  write_phone_line(out, " Tel:   ", row[F::kVorwahl1], row[F::kTelefon1], "<br>");
  write_phone_line(out, " Mobil: ", row[F::kVorwahl2], row[F::kTelefon2], "<br>");
  write_phone_line(out, " Fax:   ", row[F::kVorwahl3], row[F::kFax], "");
  out.raw(style.phone_end);

  out.raw("<td>"sv);
  // The break belongs to the e-mail line, so without an address the web address starts the cell.
  if (const StoredText& email = row[F::kEmail]; !email.empty()) {
    const std::string_view address = utf8_of(email, fields.link_text);
    write_link_or_text(out, is_plain_email_address(address), "<a href=mailto:", ">", address);
    out.raw(style.mail_break);
  }
  if (const StoredText& web = row[F::kInternet]; !web.empty()) {
    const std::string_view url = utf8_of(web, fields.link_text);
    write_link_or_text(out, has_safe_scheme(url, {"http", "https", "ftp"}), "<a href=", " target=_blank>", url);
  }
  out.raw(style.internet_end);
  out.raw("</tr>"sv);
}

// Looks up every shown field again on each call, which is why lists keep one AddressFields for all
// their rows.
std::string address_row(table::Table& addresses, const RowStyle& style) {
  AddressFields fields(addresses);
  return address_row(fields, style);
}

}  // namespace tessaro::agendo::customers
