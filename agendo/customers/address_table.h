#pragma once
// The HTML table of addresses shared by the customer list, the customer page and the address
// list: the opening with its header row, and one row per address record.
#include <array>
#include <string>
#include <string_view>

#include "agendo/table/table.h"
#include "agendo/web/html_writer.h"

namespace tessaro::agendo::customers {

// The telephone header cell of "Kundendaten" lacks the blank before `align`; every other tag has
// it. Pages that already exist depend on both forms, so both are kept.
enum class PhoneHeader { Spaced, Joined };

// "<table ...><tr>" with the six header cells and "</tr>"; the caller closes the table.
std::string address_table_header(PhoneHeader phone_header);

// Room for a list of up to `rows` address rows after what `html` holds, so that a list of
// thousands is not copied again each time it outgrows its buffer. Room never written costs no
// memory: the system hands out pages as they are first written.
void reserve_for_address_rows(std::string& html, std::int64_t rows);

// How a row ends its cells. The list rows of all tags and the single-address rows of
// "Kundendaten", "Kundenliste" and "Adressliste" differ in these details only.
struct RowStyle {
  bool hidden_lftnr;              // single address: the row also posts the hidden field "LftNr"
  std::string_view phone_end;     // closes the telephone cell
  std::string_view mail_break;    // follows the e-mail line
  std::string_view internet_end;  // closes the Internet cell
};

inline constexpr RowStyle kListRow{false, "&nbsp;</td>", "<br>", "&nbsp;</td>"};
inline constexpr RowStyle kCustomerDataRow{true, "&nbsp;</td>", "<br>", "&nbsp;</td>"};
inline constexpr RowStyle kCustomerListRow{true, "</td>", " <br>", "&nbsp;</td>"};
inline constexpr RowStyle kAddressListRow{true, "</td>", " <br>", "</td>"};

// The fields of Adressen.db that a row shows, looked up once per list (the table must be open;
// the handles stay valid while it stays open).
struct AddressFields {
  explicit AddressFields(table::Table& addresses);
  table::Table& table;
  table::Field Name;
  // The shown fields, in the order of `row`.
  enum Shown : std::size_t {
    kLftNr,
    kKundennr,
    kVorname,
    kName,
    kAnschrift1,
    kAnschrift2,
    kLand,
    kPLZ,
    kStadt,
    kVorwahl1,
    kTelefon1,
    kVorwahl2,
    kTelefon2,
    kVorwahl3,
    kFax,
    kEmail,
    kInternet,
    kShownCount
  };
  std::array<int, kShownCount> positions;
  // The shown fields' texts of the current record (read_row), valid until the table moves.
  std::array<StoredText, kShownCount> row;
  // UTF-8 forms of values that are tested as well as shown, kept for the next row.
  std::string name_text;
  std::string link_text;

  // `Name` as UTF-8 (valid until the next call).
  std::string_view name();
  // Reads `row` from the current record.
  void read_row();
};

// The row of the current record of the address table. Every value is escaped; the e-mail
// address becomes a mailto link only when it is a plain address, the web address a link only
// with an http, https or ftp scheme; otherwise the value stands there as text.
std::string address_row(AddressFields& fields, const RowStyle& style);
// The same, written by `out` (a list's rows, each value converted and escaped straight into the page).
void write_address_row(HtmlWriter& out, AddressFields& fields, const RowStyle& style);
// The same for a single row: looks the fields up first.
std::string address_row(table::Table& addresses, const RowStyle& style);

// A plain e-mail address: local part and domain of ordinary characters around one "@", nothing
// that could add headers or other parts to a mailto link.
bool is_plain_email_address(std::string_view text);

}  // namespace tessaro::agendo::customers
