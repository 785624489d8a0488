/*
 * Posts forms to save_address and reads the stored tables back as text rows, to pin down what a
 * save writes, keeps or refuses. Each test fills the address table through the fixture, calls save
 * with the number of the edited address (0 for a new one), then compares the address rows, the
 * journal rows and the CurrentLftNr left in the request state. Refusal tests take a copy of the
 * rows first and expect the same rows afterwards, since a refused save must leave no trace. The
 * constructor's login, number range and empty journal are the shared start, which tests override
 * before saving.
 */
#include "agendo/customers/address_save.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/german_format.h"
#include "office/office_tables.h"
#include "agendo/core/save_refusal.h"
#include "agendo/core/testing/module_fixture.h"

namespace tessaro::agendo::customers {
namespace {

using agendo::testing::ModuleFixture;
using agendo::testing::Row;
using web::FormFields;

// Builds an address as text cells. "Stadt", "Internet" and "Gewerbe" are left out, so they start
// without a value unless a test adds them. The employee 7 differs from the logged-in employee 2,
// which lets a test tell a kept "Mitarbeiter" from one the save has set.
Row address(int number, int customer, bool active, std::string name, std::string first_name = "",
            std::string birthday = "") {
  return {{"LftNr", std::to_string(number)},
          {"KundenNr", std::to_string(customer)},
          {"Aktiv", active ? "True" : "False"},
          {"Name", std::move(name)},
          {"Vorname", std::move(first_name)},
          {"Gebtag", std::move(birthday)},
          {"Mitarbeiter", "7"}};
}

class AddressSaveTest : public ::testing::Test {
 protected:
  // The employee's number 2 is what new addresses get as "Mitarbeiter", and the name "meier" is
  // what the journal row gets as "Benutzer". The journal starts empty, so the rows found in it
  // later come from the save or from the test itself.
  AddressSaveTest() {
    fx_.employees(
        {{{"Nummer", "2"}, {"Name", "meier"}, {"Pass", "p"}, {"Prio", "4"}, {"KundeVon", "100"}, {"KundeBis", "200"}}});
    fx_.log_in("meier");
    // As the address action's login leaves them.
    fx_.state().CustomerFrom = 100;
    fx_.state().CustomerTo = 200;
    fx_.journal({});
  }

  // Sets CurrentLftNr before every call because save_address overwrites it with the number of the
  // stored address. Without this, a second new address in the same test would be taken as an edit
  // of the first one.
  void save(std::int64_t current, std::vector<std::pair<std::string, std::string>> fields) {
    fx_.state().CurrentLftNr = current;
    save_address(fx_.ctx(), FormFields(std::move(fields)));
  }
  std::vector<Row> addresses() { return fx_.rows_of("/office/", "Adressen.db"); }
  // Reads the table again on each call, so it shows the stored state and not a record still being
  // edited. A missing number is reported as a failure and gives an empty row, in which the
  // caller's next at() finds no cell.
  Row address_row(std::int64_t number) {
    for (const Row& row : addresses())
      if (row.at("LftNr") == std::to_string(number)) return row;
    ADD_FAILURE() << "no address " << number;
    return {};
  }
  std::vector<Row> journal() { return fx_.rows_of("/office/", "Webline.db"); }
  // The save stamps "AktDatum" and the journal's "Datum" from the same ctx().now, so the
  // comparison does not depend on how long the test runs.
  std::string now_text() { return format_date_time(fx_.ctx().now); }

  ModuleFixture fx_;
};

TEST_F(AddressSaveTest, NewAddressGetsTheNextNumberAndAJournalRow) {
  fx_.addresses({address(1, 100, true, "Adler"), address(5, 0, true, "Berg")});
  // The highest address number is 5, so the new one is 6. The posted "LftNr" and "Mitarbeiter" are
  // passed over by the field copy and set by the save itself: 99 must not show up as the employee.
  save(0, {{"LftNr", "0"},
           {"Name", "Neu"},
           {"Vorname", "Nora"},
           {"Land", "D"},
           {"Anrede", "Frau"},
           {"Internet", ""},
           {"Mitarbeiter", "99"}});
  EXPECT_EQ(fx_.state().CurrentLftNr, 6);
  const Row row = address_row(6);
  EXPECT_EQ(row.at("Name"), "Neu");
  EXPECT_EQ(row.at("Vorname"), "Nora");
  EXPECT_EQ(row.at("Anrede"), "Frau");
  EXPECT_EQ(row.at("KundenNr"), "0");
  EXPECT_EQ(row.at("Mitarbeiter"), "2");
  EXPECT_EQ(row.at("Aktiv"), "True");
  // A new address gets False for a box that was not posted, whereas an existing address without a
  // value keeps it empty.
  EXPECT_EQ(row.at("Gewerbe"), "False");
  EXPECT_EQ(row.at("Internet"), "");
  EXPECT_EQ(row.at("AktDatum"), now_text());
  EXPECT_EQ(addresses().size(), 3u);

  const std::vector<Row> rows = journal();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("LftNr"), "6");
  EXPECT_EQ(rows[0].at("Nummer"), "1");
  EXPECT_EQ(rows[0].at("Bezeichnung"), "Adresse");
  EXPECT_EQ(rows[0].at("Benutzer"), "meier");
  EXPECT_EQ(rows[0].at("Datum"), now_text());
}

TEST_F(AddressSaveTest, FirstAddressOfAnEmptyTableIsNumberOne) {
  fx_.addresses({});
  // With no record to read the last number from, the save counts from 0 and adds one.
  save(0, {{"Name", "Erst"}, {"Gewerbe", "ON"}});
  EXPECT_EQ(fx_.state().CurrentLftNr, 1);
  EXPECT_EQ(address_row(1).at("Gewerbe"), "True");
}

// One above the highest active customer number of [KundeVon, KundeBis), as the office counts;
// when that number is taken or outside the range, the next free one of the range KundeVon ..
// KundeBis; never a number an active customer holds.
TEST_F(AddressSaveTest, NewCustomerNumberIsFreeAndInsideTheRange) {
  struct Case {
    const char* what;
    std::vector<Row> existing;
    const char* customer_number;
  };
  // The highest number is sought below 200, the top excluded. In the first case 200 is left out
  // for that reason, 180 as inactive and 99 as below the range, so 150 leads to 151. With no
  // number found the count would start at 1, which lies below 100, so the search begins at the
  // range's start. With 199 and 200 both taken, the search from 200 ends at once and restarts at
  // 100: 100 and 101 are held, 102 is free.
  const Case kCases[] = {
      {"active 100 to 150",
       {address(1, 100, true, "A"), address(2, 150, true, "B"), address(3, 120, true, "C"), address(4, 200, true, "D"),
        address(5, 180, false, "E"), address(6, 99, true, "F")},
       "151"},
      {"only 200 and inactive ones: the range's start",
       {address(1, 200, true, "D"), address(2, 180, false, "E")},
       "100"},
      {"none", {}, "100"},
      {"the top taken: the next free from the start",
       {address(1, 100, true, "A"), address(2, 101, true, "B"), address(3, 199, true, "C"), address(4, 200, true, "D")},
       "102"},
      {"an inactive holder does not count", {address(1, 199, true, "A"), address(2, 200, false, "B")}, "200"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fx_.addresses(c.existing);
    // The name matches none of the existing addresses, so each case adds a record instead of
    // changing a duplicate.
    save(0, {{"Name", "Neu"}, {"Kunde", "ON"}});
    EXPECT_EQ(address_row(fx_.state().CurrentLftNr).at("KundenNr"), c.customer_number);
  }
}

// A range without a free number refuses the save, naming the range; nothing is stored, and the
// address can be saved without "Kunde".
TEST_F(AddressSaveTest, FullRangeRefusesTheCustomerNotTheAddress) {
  // The highest number below 6 is 5, so 6 is tried first and is taken; the second search from 5
  // finds 5 and 6 taken as well and ends without a number.
  fx_.state().CustomerFrom = 5;
  fx_.state().CustomerTo = 6;
  fx_.addresses({address(1, 5, true, "A"), address(2, 6, true, "B")});
  const std::vector<Row> before = addresses();
  try {
    save(0, {{"Name", "Neu"}, {"Kunde", "ON"}});
    ADD_FAILURE() << "stored";
  } catch (const SaveRefused& refused) {
    ASSERT_EQ(refused.fields().size(), 1u);
    EXPECT_EQ(refused.fields()[0].field, "Kunde");
    EXPECT_EQ(
        refused.fields()[0].reason,
        "„Kunde“: Im Kundennummernbereich 5 bis 6 ist keine Nummer mehr frei. Ohne „Kunde“ lässt sich die Adresse "
        "speichern; das Büro kann den Bereich erweitern.");
  }
  // By the time the refusal is thrown the new record has been appended and filled in, but not
  // posted. The cancel drops it, and the journal is written after the post, so both tables must be
  // as before.
  EXPECT_EQ(addresses(), before);
  EXPECT_TRUE(journal().empty());
  // The refused attempt used up no address number: the next save reads the last stored number, 2,
  // again and stores the address as 3.
  save(0, {{"Name", "Neu"}});
  EXPECT_EQ(address_row(3).at("KundenNr"), "0");
}

// Two customers at the end of the range (the demo's Jäger, range 1 to 20, with 20 taken): two
// different numbers inside it, then a refusal; never the taken number again.
TEST_F(AddressSaveTest, TwoNewCustomersAtTheEndOfTheRange) {
  fx_.state().CustomerFrom = 1;
  fx_.state().CustomerTo = 20;
  std::vector<Row> existing;
  // The highest number below 20 is 19, and the following 20 is taken, so the search restarts at 1
  // and meets the free 7. Once 7 is stored the same path leads to 12, and after that nothing is
  // free. The three saves use different names so that none is taken as a duplicate of another.
  for (int n = 1; n <= 20; ++n)
    if (n != 7 && n != 12) existing.push_back(address(n, n, true, "K" + std::to_string(n)));
  fx_.addresses(existing);
  save(0, {{"Name", "Erster"}, {"Kunde", "ON"}});
  EXPECT_EQ(address_row(fx_.state().CurrentLftNr).at("KundenNr"), "7");
  save(0, {{"Name", "Zweiter"}, {"Kunde", "ON"}});
  EXPECT_EQ(address_row(fx_.state().CurrentLftNr).at("KundenNr"), "12");
  EXPECT_THROW(save(0, {{"Name", "Dritter"}, {"Kunde", "ON"}}), SaveRefused);
}

TEST_F(AddressSaveTest, DuplicateSearchOfANewAddress) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> form;
    std::int64_t stored_as;  // the address changed or added
  };
  // The search ignores "Aktiv", so the inactive address 3 is found and made active again. A stored
  // address without a birthday matches whatever birthday is posted, as address 4 does. The reverse
  // does not hold: a form without a birthday does not match the stored 01.02.1970. Names are
  // compared exactly, case included. A form that matches nothing becomes 5, one above the last
  // number 4.
  const Case kCases[] = {
      {"same name, first name and birthday", {{"Name", "Berg"}, {"Vorname", "Bea"}, {"Gebtag", "01.02.1970"}}, 3},
      {"existing one without birthday", {{"Name", "Cramer"}, {"Vorname", "Carl"}, {"Gebtag", "05.05.1980"}}, 4},
      {"other birthday", {{"Name", "Berg"}, {"Vorname", "Bea"}, {"Gebtag", "02.02.1970"}}, 5},
      {"no birthday posted", {{"Name", "Berg"}, {"Vorname", "Bea"}}, 5},
      {"name in another case", {{"Name", "berg"}, {"Vorname", "Bea"}, {"Gebtag", "01.02.1970"}}, 5},
      {"other first name", {{"Name", "Cramer"}, {"Vorname", "Carla"}}, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fx_.addresses({address(3, 0, false, "Berg", "Bea", "01.02.1970"), address(4, 0, true, "Cramer", "Carl")});
    auto form = c.form;
    form.emplace_back("Stadt", "Ulm");
    save(0, form);
    EXPECT_EQ(fx_.state().CurrentLftNr, c.stored_as);
    const Row row = address_row(c.stored_as);
    EXPECT_EQ(row.at("Stadt"), "Ulm");
    EXPECT_EQ(row.at("Aktiv"), "True");
    EXPECT_EQ(addresses().size(), c.stored_as == 5 ? 3u : 2u);
    // A changed duplicate keeps its employee, a new address gets the saving one.
    EXPECT_EQ(row.at("Mitarbeiter"), c.stored_as == 5 ? "2" : "7");
  }
}

TEST_F(AddressSaveTest, DuplicateOfANonCustomerBecomesACustomer) {
  fx_.addresses({address(1, 130, true, "A"), address(3, 0, true, "Berg", "Bea")});
  // The duplicate holds number 0, so ticking "Kunde" assigns one: the highest active number is
  // 130, giving 131. Looking for it moves through the whole table, so the save has to find address
  // 3 again before editing it.
  save(0, {{"Name", "Berg"}, {"Vorname", "Bea"}, {"Kunde", "ON"}});
  EXPECT_EQ(fx_.state().CurrentLftNr, 3);
  EXPECT_EQ(address_row(3).at("KundenNr"), "131");
  EXPECT_EQ(addresses().size(), 2u);
}

TEST_F(AddressSaveTest, ChangingAnExistingAddress) {
  Row existing = address(1, 120, false, "Adler", "Anna");
  existing.insert_or_assign("Stadt", "Stuttgart");
  existing.insert_or_assign("Internet", "http://adler.de");
  existing.insert_or_assign("Gewerbe", "True");
  existing.insert_or_assign("Gebtag", "01.02.1970");
  fx_.addresses({existing, address(2, 0, true, "Berg")});
  // An earlier step of the request may have left a filter that hides the address.
  table::Table& addresses_table = fx_.tables().Table2;
  // Address 1 fails both conditions, with its number 120 and its inactive flag. The save reaches
  // it because it reopens the table unfiltered; otherwise an existing address could be refused as
  // deleted.
  addresses_table.set_filter("(Kundennr=0) AND (Aktiv=1)");
  addresses_table.set_filtered(true);

  // Empty values are skipped by the field copy, which is why "Stadt" and "Gebtag" keep theirs.
  // "Internet" is set separately from the form and can therefore be cleared. "Gewerbe" is not
  // posted, which counts as unticked and turns the stored True into False.
  save(1, {{"LftNr", "99"},  // cannot move the record
           {"KundenNr", "120"},
           {"Name", "Adler-Berg"},
           {"Stadt", ""},
           {"Internet", ""},
           {"Gebtag", ""},
           {"Land", "CH"}});
  EXPECT_EQ(fx_.state().CurrentLftNr, 1);
  const Row row = address_row(1);
  EXPECT_EQ(row.at("Name"), "Adler-Berg");
  EXPECT_EQ(row.at("Vorname"), "Anna");       // not posted: kept
  EXPECT_EQ(row.at("Stadt"), "Stuttgart");    // emptied input: kept
  EXPECT_EQ(row.at("Internet"), "");          // ... except the web address
  EXPECT_EQ(row.at("Gebtag"), "01.02.1970");  // emptied: kept
  EXPECT_EQ(row.at("Land"), "CH");
  EXPECT_EQ(row.at("KundenNr"), "120");  // "Kunde" unticked keeps the number
  EXPECT_EQ(row.at("Gewerbe"), "False");
  EXPECT_EQ(row.at("Aktiv"), "True");
  EXPECT_EQ(row.at("Mitarbeiter"), "7");
  EXPECT_EQ(row.at("AktDatum"), now_text());
  EXPECT_EQ(addresses().size(), 2u);
  ASSERT_EQ(journal().size(), 1u);
  EXPECT_EQ(journal()[0].at("LftNr"), "1");
}

TEST_F(AddressSaveTest, CustomerNumberOfAChange) {
  struct Case {
    const char* what;
    int stored_before;
    const char* posted;
    const char* kunde;
    const char* stored_after;
  };
  // A number is assigned when the box is ticked and the address would otherwise hold 0; the
  // highest active number is 150, hence 151. Unticking never takes a number away. The changed
  // number 130 is accepted because no other active address holds it.
  const Case kCases[] = {
      {"ticked, no number yet", 0, "0", "ON", "151"},
      {"ticked, has a number", 120, "120", "ON", "120"},
      {"unticked", 120, "120", "", "120"},
      {"number changed in the form", 120, "130", "", "130"},
      {"unticked, no number", 0, "0", "", "0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The number walk passes the whole table: the change must still reach address 2, not 3.
    fx_.addresses({address(1, 150, true, "A"), address(2, c.stored_before, true, "B"), address(3, 0, true, "C")});
    save(2, {{"Name", "B2"}, {"KundenNr", c.posted}, {"Kunde", c.kunde}});
    EXPECT_EQ(address_row(2).at("KundenNr"), c.stored_after);
    EXPECT_EQ(address_row(2).at("Name"), "B2");
    EXPECT_EQ(address_row(3).at("Name"), "C");
    EXPECT_EQ(address_row(3).at("KundenNr"), "0");
  }
}

// An empty customer number (a form of an address whose number was never set) keeps the stored
// one; one that is no number, or one another active customer holds, refuses the save.
TEST_F(AddressSaveTest, CustomerNumberPostedWithAChange) {
  fx_.addresses({address(1, 120, true, "Adler"), address(2, 130, true, "Berg"), address(3, 140, false, "Cramer")});
  save(1, {{"Name", "Neu"}, {"KundenNr", ""}});
  EXPECT_EQ(address_row(1).at("KundenNr"), "120");
  EXPECT_EQ(address_row(1).at("Name"), "Neu");
  // Address 3 holds 140 but is inactive, and the check for another holder counts active addresses.
  save(1, {{"Name", "Neu"}, {"KundenNr", "140"}});  // held by an inactive address only
  EXPECT_EQ(address_row(1).at("KundenNr"), "140");
  // Taken after the two accepted saves, so address 1 now holds 140 and is named "Neu"; both
  // refusals below must leave exactly that.
  const std::vector<Row> before = addresses();
  const std::vector<Row> journal_before = journal();
  struct Case {
    const char* posted;
    const char* reason;
  };
  // The two refusals arise at different places: "abc" is no number, so the holder check is skipped
  // and the field itself refuses the text, while 130 is a valid number that active address 2
  // holds.
  const Case cases[] = {{"abc", "„Kundennummer“: „abc“ ist keine ganze Zahl."},
                        {"130", "„Kundennummer“: 130 hat schon die Adresse 2."}};
  for (const Case& c : cases) {
    try {
      save(1, {{"Name", "Anders"}, {"KundenNr", c.posted}});
      ADD_FAILURE() << c.posted << " stored";
    } catch (const SaveRefused& refused) {
      ASSERT_EQ(refused.fields().size(), 1u);
      EXPECT_EQ(refused.fields()[0].reason, c.reason);
    }
    EXPECT_EQ(addresses(), before);
    EXPECT_EQ(journal(), journal_before);
  }
}

// A birthday that is no date refuses the whole save, naming the field as the form does; a
// two-digit year is never still to come (the fixture's today is 14.12.2026).
TEST_F(AddressSaveTest, BirthdaysAsTyped) {
  fx_.addresses({address(1, 120, true, "Adler", "Anna", "01.02.1970")});
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused
  };
  // February 2027 has 28 days, so its 29th is refused like the 31st of 1980. The two-digit year 26
  // turns on the day: 14.12.26 is today and stays in 2026, while 15.12.26 would be tomorrow and is
  // read as 1926.
  const Case cases[] = {{"31.02.1980", nullptr},     {"29.02.2027", nullptr},    {"1.1.10000", nullptr},
                        {"3.4.62", "03.04.1962"},    {"14.12.26", "14.12.2026"}, {"15.12.26", "15.12.1926"},
                        {"1962-04-03", "03.04.1962"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Taken anew in each round, because the accepted dates change the row between the cases.
    const std::vector<Row> before = addresses();
    try {
      save(1, {{"Name", "Adler"}, {"KundenNr", "120"}, {"Gebtag", c.typed}, {"Stadt", "Ulm"}});
      ASSERT_NE(c.stored, nullptr) << "stored";
      EXPECT_EQ(address_row(1).at("Gebtag"), c.stored);
    } catch (const SaveRefused& refused) {
      ASSERT_EQ(c.stored, nullptr);
      ASSERT_EQ(refused.fields().size(), 1u);
      EXPECT_EQ(refused.fields()[0].field, "Gebtag");
      EXPECT_EQ(refused.fields()[0].reason,
                "„Geburtstag“: „" + std::string(c.typed) + "“ ist kein gültiges Datum (zum Beispiel 24.12.2026).");
      EXPECT_EQ(addresses(), before);
    }
  }
}

TEST_F(AddressSaveTest, InternetRule) {
  struct Case {
    const char* posted;
    const char* stored;
  };
  const Case kCases[] = {
      {"www.berg.de", "http://www.berg.de"},
      {"https://berg.de/x", "https://berg.de/x"},
      {"FTP://files.de", "FTP://files.de"},
      {"javascript://x", "javascript://x"},  // stored as posted; the pages show it as text
      {"mailto:a@b.de", "http://mailto:a@b.de"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.posted);
    // Emptying the table each round keeps the new address at number 1 and stops "Neu" from
    // matching the address of the round before.
    fx_.addresses({});
    save(0, {{"Name", "Neu"}, {"Internet", c.posted}});
    EXPECT_EQ(address_row(1).at("Internet"), c.stored);
  }
}

TEST_F(AddressSaveTest, EverySaveReplacesTheJournalRowByANewCount) {
  fx_.addresses({address(1, 120, true, "Adler")});
  // Each row shares one half of the journal key with the saved address: the same number under
  // another kind, or the same kind under another number. Neither may be counted from or removed,
  // so the first save starts at 1 and not at 5 or 10.
  fx_.journal({{{"LftNr", "1"}, {"Bezeichnung", "Vertrag"}, {"Nummer", "4"}},
               {{"LftNr", "2"}, {"Bezeichnung", "Adresse"}, {"Nummer", "9"}}});
  for (const char* count : {"1", "2", "3"}) {
    save(1, {{"Name", "Adler"}, {"KundenNr", "120"}});
    int rows_of_address = 0;
    for (const Row& row : journal()) {
      if (row.at("LftNr") != "1" || row.at("Bezeichnung") != "Adresse") continue;
      ++rows_of_address;
      EXPECT_EQ(row.at("Nummer"), count);
    }
    EXPECT_EQ(rows_of_address, 1);
    // The first save adds a row to the two existing ones; later saves remove the old row before
    // appending the new one, so the total stays at three.
    EXPECT_EQ(journal().size(), 3u);  // the other rows are left alone
  }
}

TEST_F(AddressSaveTest, MissingJournalStillStoresTheAddress) {
  fx_.addresses({address(1, 120, true, "Adler")});
  // The journal table is pointed at this folder after the address has been posted. The failure to
  // open it is swallowed there, so the caller sees a normal save.
  fx_.folders().DataFolder = "/nojournal/";  // no Webline.db there
  EXPECT_NO_THROW(save(0, {{"Name", "Neu"}}));
  EXPECT_EQ(fx_.state().CurrentLftNr, 2);
  EXPECT_EQ(address_row(2).at("Name"), "Neu");
}

// A post the table refuses (here a key taken: an office table keyed by the name) stores nothing,
// writes no journal row and says so, with the cause that asks to try again.
TEST_F(AddressSaveTest, RefusedPostStoresNothingAndSaysSo) {
  table::TableDef def = office::addresses_table();
  std::swap(def.fields[0], def.fields[4]);  // Name first, LftNr fifth
  fx_.create_table("/office/", "Adressen.db", def, {address(1, 0, true, "Berg", "Bea")});
  const std::vector<Row> before = addresses();
  try {
    // The first name differs from the stored "Bea", so the duplicate search finds nothing and the
    // save appends a record. The clash on the name then shows up at the post, after all values
    // have been accepted.
    save(0, {{"Name", "Berg"}, {"Vorname", "Bruno"}});
    ADD_FAILURE() << "stored";
  } catch (const SaveRefused& refused) {
    // The cause sets a failed write apart from values the table cannot take.
    EXPECT_EQ(refused.cause(), RefusalCause::WriteFailed);
    ASSERT_EQ(refused.fields().size(), 1u);
    EXPECT_TRUE(refused.fields()[0].reason.starts_with("Die Adresse konnte nicht gespeichert werden: "));
  }
  EXPECT_EQ(addresses(), before);
  EXPECT_TRUE(journal().empty());
  // The failed record must be cancelled, or the table would stay in its insert state for whatever
  // uses it next.
  EXPECT_EQ(fx_.tables().Table2.state(), table::TableState::Browse);
}

TEST_F(AddressSaveTest, AddressDeletedMeanwhileStoresNothing) {
  // The missing address is noticed before any customer number is sought, so the ticked box changes
  // neither the message nor the result.
  for (const char* kunde : {"", "ON"}) {
    fx_.addresses({address(1, 120, true, "Adler"), address(3, 0, true, "Berg")});
    const std::vector<Row> before = addresses();
    try {
      save(2, {{"Name", "Neu"}, {"KundenNr", "0"}, {"Kunde", kunde}, {"Stadt", "Ulm"}});
      ADD_FAILURE() << "stored";
    } catch (const SaveRefused& refused) {
      ASSERT_EQ(refused.fields().size(), 1u);
      EXPECT_EQ(refused.fields()[0].reason,
                "Die Adresse 2 gibt es nicht mehr (sie wurde inzwischen gelöscht). Nichts wurde gespeichert.");
    }
    EXPECT_EQ(addresses(), before);
    EXPECT_TRUE(journal().empty());
    // The request state still names the address that was asked for, because the refusal comes
    // before the save assigns CurrentLftNr.
    EXPECT_EQ(fx_.state().CurrentLftNr, 2);
  }
}

// An unticked "Gewerbe" on an address whose flag never held a value leaves it so: posted back
// untouched, the form changes nothing.
TEST_F(AddressSaveTest, UntickedCommercialFlagThatWasNeverSetStaysEmpty) {
  // The row has no "Gewerbe" cell, so the flag starts without a value. Once a tick has stored
  // True, the later unticked save finds a value and writes False: empty is kept, but never
  // restored.
  fx_.addresses({address(1, 120, true, "Adler")});
  save(1, {{"Name", "Adler"}, {"KundenNr", "120"}});
  EXPECT_EQ(address_row(1).at("Gewerbe"), "");
  save(1, {{"Name", "Adler"}, {"KundenNr", "120"}, {"Gewerbe", "ON"}});
  EXPECT_EQ(address_row(1).at("Gewerbe"), "True");
  save(1, {{"Name", "Adler"}, {"KundenNr", "120"}});
  EXPECT_EQ(address_row(1).at("Gewerbe"), "False");
}

// A text the table cannot hold refuses the whole save: no record, no journal row, no change; each
// refused field is named. Letters with a close form are stored in it.
TEST_F(AddressSaveTest, TextsTakeTheirBestFitOrRefuseTheWholeSave) {
  fx_.addresses({address(1, 100, true, "Adler")});
  // "ı", "Ł" and "ź" become "i", "L" and "z", while "ó" is stored as it is. A letter with a close
  // form therefore does not refuse the save.
  save(0, {{"LftNr", "0"}, {"Name", "Yılmaz"}, {"Vorname", "Łukasz"}, {"Stadt", "Łódź"}});
  const Row stored = address_row(2);
  EXPECT_EQ(stored.at("Name"), "Yilmaz");
  EXPECT_EQ(stored.at("Vorname"), "Lukasz");
  EXPECT_EQ(stored.at("Stadt"), "Lódz");
  const auto before_addresses = addresses();
  const auto before_journal = journal();

  struct Case {
    std::int64_t current;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> refused;
  };
  const Case cases[] = {
      {0, {{"Name", std::string(41, 'n')}, {"Vorname", "Anna"}}, {"Name"}},
      {0, {{"Name", "Kim"}, {"Vorname", "Sun 😀"}, {"Stadt", "東京"}}, {"Vorname", "Stadt"}},
      {0, {{"Name", std::string("Ki\0m", 4)}, {"Vorname", "Ann"}}, {"Name"}},
      {2, {{"Name", "Yilmaz"}, {"KundenNr", "0"}, {"Internet", "www." + std::string(70, 'w') + ".de"}}, {"Internet"}},
      {1, {{"Name", "Adler"}, {"KundenNr", "100"}, {"Anschrift1", std::string(40, 'a') + "Ł"}}, {"Anschrift1"}},
  };
  for (const Case& c : cases) {
    try {
      save(c.current, c.fields);
      ADD_FAILURE() << "stored";
    } catch (const SaveRefused& refusal) {
      std::vector<std::string> named;
      for (const RefusedField& field : refusal.fields()) named.push_back(field.field);
      // Compares the whole list, so an extra field, a missing one or another order fails the test.
      EXPECT_EQ(named, c.refused);
    }
    EXPECT_EQ(addresses(), before_addresses);
    EXPECT_EQ(journal(), before_journal);
    EXPECT_EQ(fx_.tables().Table2.state(), table::TableState::Browse);
  }
}

TEST_F(AddressSaveTest, WebAddressTooLongWithItsSchemeSaysSo) {
  fx_.addresses({address(1, 100, true, "Adler")});
  try {
    // The typed text has 75 + 1 + 3 = 79 characters and would fit into 80; the prefix makes it 86.
    // The "ü" takes two bytes in UTF-8 but counts once, so the message must give characters and
    // not the 87 bytes.
    save(1, {{"Name", "Adler"}, {"KundenNr", "100"}, {"Internet", std::string(75, 'w') + "ü.de"}});
    ADD_FAILURE() << "stored";
  } catch (const SaveRefused& refusal) {
    ASSERT_EQ(refusal.fields().size(), 1u);
    EXPECT_EQ(refusal.fields()[0].reason,
              "„Internet“ ist zu lang: mit dem vorangestellten „http://“ 86 Zeichen, erlaubt sind höchstens 80.");
  }
}

}  // namespace
}  // namespace tessaro::agendo::customers
