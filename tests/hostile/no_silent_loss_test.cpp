// Damage that once made records vanish without a word, each in a table of the demo office: a
// block whose count is negative (read as empty), a .PX out of order, with a zeroed entry or an
// entry outside the table (a search skipped records), a value outside its type's range, a renamed
// field. For each: the words of `pdxtool check` (or `check --office`), what `pdxtool repair` keeps
// and names, and what a page that reads the table answers: the error answer where the damage
// would have cost rows, never a shorter list.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "agendo/table/table.h"
#include "common/errors.h"
#include "tests/hostile/table_damage.h"
#include "tests/support/cgi_run.h"
#include "tests/support/office.h"
#include "tests/support/program_run.h"
#include "tests/support/table_dump.h"

namespace tessaro_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Page {
  const char* path;
  const char* body;
};

constexpr Page kAddressList{"/tessaro", "Benutzer=DEMO&Password=GAST&Anfrage=Adressen"};
constexpr Page kCustomerPage{"/tessaro", "Benutzer=DEMO&Password=GAST&Kunde=1"};
constexpr Page kAppointmentPlan{"/tessaro", "Benutzer=DEMO&Password=GAST&Anfrage=Termine"};
// Every appointment of the demo office lies in these years.
constexpr Page kAllAppointments{"/tessaro",
                                "Benutzer=DEMO&Password=GAST&Anfrage=Termine&TerminBeginn=01.01.2000&Ende=31.12.2040"};
constexpr Page kDocumentList{"/tessaro", "Benutzer=DEMO&Password=GAST&Anfrage=Dokumente&LftNr=1"};
constexpr Page kCustomerList{"/tessaro", "Benutzer=DEMO&Password=GAST&Anfrage=Kunden"};
// The contract form and list answer a failure of their own with "Keine Vertragsdaten vorhanden!!";
// a new contract counts the address's contracts through the primary index.
constexpr Page kNewContract{"/tessaro", "Benutzer=DEMO&Password=GAST&Anfrage=Neuer+Vertrag&LftNr=1"};

struct DamageCase {
  DamageKind damage;
  const char* table;                      // under the data folder; "YEAR/" the year folder
  std::vector<const char*> check_words;   // in what check says
  std::vector<const char*> repair_words;  // in what repair says ({}: repair does not apply)
  bool nothing_lost;                      // repair keeps every record as it was
  Page page;                              // a page that reads the table
  int status;                             // its answer: 500 the error answer, else the page
};

const DamageCase kCases[] = {
    {DamageKind::NegativeFill,
     "Adressen.db",
     {"Adressen.db, block ", ": claims an impossible number of records", "records were taken from its slots (LftNr "},
     {"Records kept: 200", "Nothing was lost."},
     true,
     kAddressList,
     500},
    {DamageKind::NegativeFill,
     "Termin.db",
     {"Termin.db, block ", ": claims an impossible number of records", "Readable: 1000 records"},
     {"Records kept: 1000", "Nothing was lost."},
     true,
     kAllAppointments,
     500},
    {DamageKind::IndexOutOfOrder,
     "Adressen.db",
     {"Adressen.px, block 1: its entries are out of order"},
     {"Records kept: 200", "Nothing was lost."},
     true,
     kCustomerPage,
     500},
    {DamageKind::IndexZeroedEntry,
     "Termin.db",
     {"Termin.px, block ", "its entries are out of order"},
     {"Records kept: 1000", "Nothing was lost."},
     true,
     kAppointmentPlan,
     500},
    {DamageKind::IndexOutside,
     "post.db",
     {"post.px"},
     {"Records kept: 300", "Nothing was lost."},
     true,
     kDocumentList,
     500},
    {DamageKind::IndexStale,
     "Adressen.db",
     {"Adressen.px: entry 1 does not match data block"},
     {"Records kept: 200", "Nothing was lost."},
     true,
     kCustomerPage,
     500},
    {DamageKind::IndexOutOfOrder,
     "YEAR/vertrags.db",
     {"vertrags.px, block 1: its entries are out of order"},
     {"Records kept: 200", "Nothing was lost."},
     true,
     kNewContract,
     500},
    // The time is clamped into the day where the page shows it: no record is lost, check and repair
    // name the value.
    {DamageKind::ValueOutOfRange,
     "Termin.db",
     {"Termin.db, block 1, record 1: field 'Zeitbis' holds a time outside the day (2147483647 ms)"},
     {"Records kept: 1000", "the value of field 'Zeitbis' cannot be kept and is left empty"},
     false,
     kAppointmentPlan,
     200},
    {DamageKind::FieldRenamed,
     "Mitarb.db",
     {"Mitarb.db: the field 'KundeVon' is missing; the web module reads it (field 5 is named 'KxndeVon'"},
     {},
     false,
     kCustomerList,
     500},
};

std::string table_path(const Office& office, std::string name) {
  if (name.starts_with("YEAR/")) name = std::to_string(office.year()) + name.substr(4);
  return (office.data() / name).string();
}

ProgramRun tool(const Office& office, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PDXTOOL_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, office.root(), {}, "", 120s);
}

TEST(NoSilentLoss, CheckRepairAndThePageOfEachDamage) {
  for (const DamageCase& c : kCases) {
    const DamageInfo& info = damage_info(c.damage);
    SCOPED_TRACE(std::string(c.table) + ", " + info.name);
    Office office("no-silent-loss");
    const std::string table = table_path(office, c.table);
    const std::string pristine = tool(office, {"dump", table}).output;
    ASSERT_TRUE(damage_table(table, c.damage));

    const ProgramRun check = info.found_by == FoundBy::OfficeCheck
                                 ? tool(office, {"check", "--office", office.data().string()})
                                 : tool(office, {"check", table});
    EXPECT_EQ(check.exit_code, 1) << check.output << check.errors;
    for (const char* words : c.check_words) EXPECT_NE(check.output.find(words), std::string::npos) << check.output;

    const ProgramRun run = office.post(c.page.path, c.page.body);
    const CgiAnswer answer = parse_cgi_answer(run.output);
    EXPECT_EQ(answer.status, c.status) << answer.content.substr(0, 800);
    if (c.status == 500) {
      EXPECT_NE(answer.content.find("EDatabaseError"), std::string::npos) << answer.content.substr(0, 800);
    }

    if (c.repair_words.empty()) continue;
    const ProgramRun repair = tool(office, {"repair", table});
    EXPECT_EQ(repair.exit_code, 0) << repair.output << repair.errors;
    for (const char* words : c.repair_words) EXPECT_NE(repair.output.find(words), std::string::npos) << repair.output;
    EXPECT_NE(repair.output.find("The repaired table passes pdxtool check."), std::string::npos) << repair.output;
    const std::string repaired = tool(office, {"dump", table}).output;
    if (c.nothing_lost) {
      EXPECT_TRUE(repaired == pristine) << "the repaired table does not hold the records it held";
    } else {
      EXPECT_EQ(parse_csv(repaired).rows.size(), parse_csv(pristine).rows.size());
    }
  }
}

// The walk of the employee table that every login makes: a negative count in its one block is
// reported as the damage it is (the table layer throws the engine's corruption error), not read as
// an empty table where no user would be found; and the login answers with the error answer.
TEST(NoSilentLoss, AnEmployeeTableWithANegativeCountIsDamageNotEmpty) {
  Office office("no-silent-loss-login");
  const std::string table = table_path(office, "Mitarb.db");
  ASSERT_TRUE(damage_table(table, DamageKind::NegativeFill));
  {
    const auto storage = tessaro::agendo::table::make_paradox_storage();
    tessaro::agendo::table::Session session(*storage);
    tessaro::agendo::table::Table employees(session, "Mitarb.db");
    employees.set_database_name(office.data().string() + "/");
    try {
      employees.open();
      for (employees.first(); !employees.eof(); employees.next()) employees["Name"].as_string();
      ADD_FAILURE() << "the walk ended without an error";
    } catch (const tessaro::DatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find("Mitarb.db, block 1"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("invalid record count"), std::string::npos) << error.what();
    }
  }
  const CgiAnswer login =
      parse_cgi_answer(office.post("/tessaro", "Benutzer=DEMO&Password=GAST&Anfrage=Termine").output);
  EXPECT_EQ(login.status, 500);
  EXPECT_NE(login.content.find("EDatabaseError"), std::string::npos) << login.content.substr(0, 800);
  EXPECT_EQ(login.content.find("nicht korrekt"), std::string::npos) << login.content.substr(0, 800);
  const ProgramRun repair = tool(office, {"repair", table});
  EXPECT_NE(repair.output.find("Records kept: 5"), std::string::npos) << repair.output;
  EXPECT_NE(repair.output.find("5 records were taken from its slots (Nummer 1 to Nummer 5)"), std::string::npos)
      << repair.output;
}

// Repair of a block whose count is damaged takes every slot that reads as a record, and names each
// one it leaves out: here the journal table's one block with a leftover copy of a row (under
// another key: kept) and a slot of junk (its time stamp outside any year: named, not kept).
TEST(NoSilentLoss, RepairKeepsTheSlotsThatReadAsRecordsAndNamesTheRest) {
  Office office("no-silent-loss-slots");
  const fs::path table = table_path(office, "Webline.db");
  std::string bytes = read_file(table);
  const std::size_t record_size = static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);
  const std::size_t block = static_cast<unsigned char>(bytes[2]) | (static_cast<unsigned char>(bytes[3]) << 8);
  const auto slot = [&](std::size_t i) { return block + 6 + i * record_size; };
  const std::size_t rows = parse_csv(tool(office, {"dump", table.string()}).output).rows.size();
  // A copy of the first row, its ID (the key, the first field) made 999: a row deleted earlier.
  std::string leftover = bytes.substr(slot(0), record_size);
  leftover.replace(0, 4, std::string("\x80\x00\x03\xe7", 4));
  bytes.replace(slot(rows), record_size, leftover);
  bytes.replace(slot(rows + 1), record_size, std::string(record_size, '\xEE'));
  bytes[block + 5] = static_cast<char>(bytes[block + 5] | 0x80);  // the count negative
  std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;

  const ProgramRun check = tool(office, {"check", table.string()});
  EXPECT_NE(check.output.find("Webline.db, block 1: claims an impossible number of records"), std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("Readable: " + std::to_string(rows + 1) + " records"), std::string::npos) << check.output;
  const ProgramRun repair = tool(office, {"repair", table.string()});
  EXPECT_EQ(repair.exit_code, 0) << repair.output << repair.errors;
  EXPECT_NE(repair.output.find("Records kept: " + std::to_string(rows + 1)), std::string::npos) << repair.output;
  EXPECT_NE(repair.output.find("Not kept (1):"), std::string::npos) << repair.output;
  EXPECT_NE(repair.output.find("Webline.db, block 1, record " + std::to_string(rows + 2) +
                               " (ID 1861152494): does not read as a record: field 'Datum' holds a time stamp "
                               "outside the years 9999 BC to 9999"),
            std::string::npos)
      << repair.output;
  const std::string dump = tool(office, {"dump", table.string()}).output;
  EXPECT_NE(dump.find("\n999,"), std::string::npos) << dump;
}

}  // namespace
}  // namespace tessaro_test
