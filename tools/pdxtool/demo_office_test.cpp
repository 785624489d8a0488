/*
 * Checks the generated demo office in two stages: first its records in memory, then the tables and
 * document files that write_demo_office puts into a storage and onto disk. Most tests take their
 * office from office(), which builds one per size and hands out the same const object each time.
 * kTables pairs a table's file name with its definition and an accessor, so size, type and storage
 * checks can loop over the tables. The parameterised tests run once per entry of
 * sizes_under_test(); the plain ones use the small office, and the factor test also the doubled
 * one.
 */
#include "tools/pdxtool/demo_office.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "agendo/table/storage.h"
#include "common/errors.h"
#include "common/text.h"
#include "office/document_files.h"
#include "office/office_tables.h"
#include "tests/support/temporary_folder.h"
#include "tools/pdxtool/demo_files.h"

namespace tessaro::demo {
namespace {

using paradox::Record;
using paradox::TableDef;
using paradox::Value;

// The fixed `today` of every build here, so results don't depend on the day of the run. With year
// 0 in the options it also makes 2026 the year folder.
DateTime monday_14_12_2026() { return *make_date(2026, 12, 14); }

// std::get throws on a null or on another type, so a wrong value ends the test instead of counting
// as 0.
std::int64_t integer(const Value& v) { return std::get<std::int64_t>(v); }
std::string text(const Value& v) { return paradox::is_null(v) ? std::string() : std::get<std::string>(v); }

// Looks a column up by name, so tests need not hard-code its position. ADD_FAILURE marks the test
// failed but lets it go on; the 0 is only there because a value must be returned.
int field(const TableDef& def, std::string_view name) {
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (def.fields[i].name == name) return static_cast<int>(i);
  ADD_FAILURE() << "no field " << name;
  return 0;
}

// The sizes under test: the two scales and the small office grown by a factor.
struct DemoSize {
  DemoScale scale;
  int factor;
  // Becomes the last part of the test name, so it must be unique and hold only characters
  // GoogleTest accepts there.
  const char* name;
};
constexpr DemoSize kSmall{DemoScale::Small, 1, "Small"};
constexpr DemoSize kDouble{DemoScale::Small, 2, "Double"};
constexpr DemoSize kLarge{DemoScale::Large, 1, "Large"};

DemoOptions options_of(const DemoSize& size) {
  // Positional, in the order scale, today, year, seed. SameSeedSameOffice repeats these values by
  // hand and must be changed along with them.
  DemoOptions options{size.scale, monday_14_12_2026(), 0, 20261214};
  options.factor = size.factor;
  return options;
}

// Built once per size: the large office takes a moment.
const DemoOffice& office(const DemoSize& size) {
  // Built on the first call whatever size is asked for; the other two are built only when first
  // requested.
  static const DemoOffice small = build_demo_office(options_of(kSmall));
  if (size.scale == DemoScale::Small && size.factor == 1) return small;
  // Every small-scale factor other than 1 ends up here and gets the doubled office, so a further
  // factor needs its own static.
  if (size.scale == DemoScale::Small) {
    static const DemoOffice doubled = build_demo_office(options_of(kDouble));
    return doubled;
  }
  static const DemoOffice large = build_demo_office(options_of(kLarge));
  return large;
}
const DemoOffice& office(DemoScale scale) { return office(scale == DemoScale::Small ? kSmall : kLarge); }

struct TableOf {
  const char* file;
  TableDef def;
  // A plain function pointer, which the captureless lambdas below convert to. It returns a
  // reference, so no table is copied.
  const std::vector<Record>& (*records)(const DemoOffice&);
};

// The prefix office:: names the namespace even though a function office() is in scope, because
// lookup before :: ignores functions.
const TableOf kTables[] = {
    {"Mitarb.db", office::employees_table(),
     [](const DemoOffice& o) -> const std::vector<Record>& { return o.employees; }},
    {"Adressen.db", office::addresses_table(),
     [](const DemoOffice& o) -> const std::vector<Record>& { return o.addresses; }},
    {"Termin.db", office::appointments_table(),
     [](const DemoOffice& o) -> const std::vector<Record>& { return o.appointments; }},
    {"post.db", office::documents_table(),
     [](const DemoOffice& o) -> const std::vector<Record>& { return o.documents; }},
    {"vertrags.db", office::contracts_table(),
     [](const DemoOffice& o) -> const std::vector<Record>& { return o.contracts; }},
    {"gesell.db", office::companies_table(),
     [](const DemoOffice& o) -> const std::vector<Record>& { return o.companies; }},
    {"Webline.db", office::journal_table(),
     [](const DemoOffice& o) -> const std::vector<Record>& { return o.journal; }},
};

class DemoOfficeScales : public ::testing::TestWithParam<DemoSize> {};

TEST_P(DemoOfficeScales, HasTheFiguresOfItsScale) {
  const DemoOffice& o = office(GetParam());
  const DemoFigures figures = demo_figures(GetParam().scale, GetParam().factor);
  EXPECT_EQ(o.employees.size(), static_cast<std::size_t>(figures.employees));
  EXPECT_EQ(o.addresses.size(), static_cast<std::size_t>(figures.addresses));
  EXPECT_EQ(o.appointments.size(), static_cast<std::size_t>(figures.appointments));
  EXPECT_EQ(o.contracts.size(), static_cast<std::size_t>(figures.contracts));
  EXPECT_EQ(o.documents.size(), static_cast<std::size_t>(figures.documents));
  EXPECT_EQ(o.files.size(), o.documents.size());
  const int kunden_nr = field(office::addresses_table(), "KundenNr");
  std::set<std::int64_t> customer_numbers;
  for (const Record& a : o.addresses)
    if (integer(a[kunden_nr]) != 0) {
      EXPECT_TRUE(customer_numbers.insert(integer(a[kunden_nr])).second);
    }
  EXPECT_EQ(customer_numbers.size(), static_cast<std::size_t>(figures.customers));
  // Together with the count this shows the numbering has no gaps, given positive numbers: three
  // distinct ones whose highest is 3 can only be 1, 2 and 3.
  EXPECT_EQ(*customer_numbers.rbegin(), figures.customers);
  EXPECT_EQ(o.year, 2026);
}

// Keys unique and ascending, every value of its field's type, texts within their size and in
// code page 1252, no change in the future.
TEST_P(DemoOfficeScales, RecordsFitTheirTables) {
  const DemoOffice& o = office(GetParam());
  for (const TableOf& t : kTables) {
    SCOPED_TRACE(t.file);
    const std::vector<Record>& records = t.records(o);
    // Without this an empty table would pass, since the loop below would check nothing.
    ASSERT_FALSE(records.empty());
    // The key is the leading key_field_count fields. Comparing these prefixes with a strict
    // less-than proves order and uniqueness at once, as an equal neighbour fails too.
    const auto key_of = [&](const Record& r) { return Record(r.begin(), r.begin() + t.def.key_field_count); };
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Record& r = records[i];
      ASSERT_EQ(r.size(), t.def.fields.size());
      if (i > 0) {
        ASSERT_LT(key_of(records[i - 1]), key_of(r)) << "record " << i;
      }
      for (std::size_t f = 0; f < r.size(); ++f) {
        const paradox::FieldDef& def = t.def.fields[f];
        if (f < static_cast<std::size_t>(t.def.key_field_count)) {
          ASSERT_FALSE(paradox::is_null(r[f])) << def.name;
        }
        // Outside the key a null is allowed in any field and has no type to check.
        if (paradox::is_null(r[f])) continue;
        switch (def.type) {
          case paradox::FieldType::Alpha:
          case paradox::FieldType::Memo: {
            const std::string& s = std::get<std::string>(r[f]);
            const std::string bytes = to_cp1252(s);
            // A '?' that appears only after the conversion is taken as a character the code page
            // lacks. With no '?' in either text both searches give npos and agree.
            ASSERT_EQ(bytes.find('?'), s.find('?')) << def.name << ": " << s;
            if (def.type == paradox::FieldType::Alpha) {
              // The field size limits the converted bytes, not the UTF-8 ones: "ü" takes two bytes
              // in UTF-8 but one in code page 1252. Memo texts have no upper limit here.
              ASSERT_LE(bytes.size(), static_cast<std::size_t>(def.size)) << def.name;
            }
            // A missing text has to be null, not an empty string; the helper text() can therefore
            // map null to "" without confusing two cases.
            ASSERT_FALSE(s.empty()) << def.name;
            break;
          }
          case paradox::FieldType::Long:
          case paradox::FieldType::Short:
          case paradox::FieldType::AutoInc: ASSERT_TRUE(std::holds_alternative<std::int64_t>(r[f])) << def.name; break;
          case paradox::FieldType::Logical: ASSERT_TRUE(std::holds_alternative<bool>(r[f])) << def.name; break;
          case paradox::FieldType::Currency: ASSERT_TRUE(std::holds_alternative<double>(r[f])) << def.name; break;
          case paradox::FieldType::Date: ASSERT_FALSE(has_time_of_day(std::get<DateTime>(r[f]))) << def.name; break;
          // A time is a fraction of a day with no date part: 18:00 is 0.75.
          case paradox::FieldType::Time: ASSERT_LT(std::get<DateTime>(r[f]).days, 1.0) << def.name; break;
          case paradox::FieldType::Timestamp:  // changes and bookings lie in the past
            // The limit is the midnight after `today`, so any time on that day itself still
            // passes.
            ASSERT_LT(std::get<DateTime>(r[f]).days, monday_14_12_2026().days + 1) << def.name;
            break;
          default: FAIL() << "unexpected field type of " << def.name;
        }
      }
    }
  }
}

TEST_P(DemoOfficeScales, EveryReferenceFindsItsRecord) {
  const DemoOffice& o = office(GetParam());
  std::set<std::int64_t> addresses, customers, employees;
  for (const Record& a : o.addresses) {
    addresses.insert(integer(a[0]));
    // Holds address numbers, not customer numbers, because a contract refers to its customer by
    // address number.
    if (integer(a[1]) != 0) customers.insert(integer(a[0]));
  }
  for (const Record& e : o.employees) employees.insert(integer(e[0]));
  // A line of business is identified only together with its company, so contracts are checked
  // against the pair.
  std::set<std::pair<std::int64_t, std::int64_t>> lines;
  for (const Record& c : o.companies) lines.insert({integer(c[0]), integer(c[1])});

  for (const Record& t : o.appointments) {
    ASSERT_TRUE(employees.contains(integer(t[2])));
    ASSERT_TRUE(addresses.contains(integer(t[3])));
  }
  for (const Record& d : o.documents) ASSERT_TRUE(addresses.contains(integer(d[0])));
  const TableDef contracts = office::contracts_table();
  for (const Record& c : o.contracts) {
    ASSERT_TRUE(customers.contains(integer(c[0]))) << "contracts belong to customers";
    ASSERT_TRUE(lines.contains({integer(c[2]), integer(c[3])}));
    ASSERT_TRUE(employees.contains(integer(c[field(contracts, "Mitarbeiter")])));
  }
  for (const Record& j : o.journal) ASSERT_TRUE(addresses.contains(integer(j[1])));
}

// The large office is the benchmark's; its checks run when TESSARO_LARGE_TESTS=1.
std::vector<DemoSize> sizes_under_test() {
  const char* large = std::getenv("TESSARO_LARGE_TESTS");
  // The null test must come first, since a string_view can't be built from a null pointer. Only
  // the exact text "1" adds the large office.
  if (large != nullptr && std::string_view(large) == "1") return {kSmall, kDouble, kLarge};
  return {kSmall, kDouble};
}

INSTANTIATE_TEST_SUITE_P(Scales, DemoOfficeScales, ::testing::ValuesIn(sizes_under_test()),
                         [](const auto& info) { return std::string(info.param.name); });

// Growing the small office multiplies every table's records and keeps the demo employee's plan.
TEST(DemoOffice, FactorMultipliesTheSmallOffice) {
  const DemoOffice& small = office(kSmall);
  const DemoOffice& doubled = office(kDouble);
  for (const TableOf& t : kTables) {
    // Companies and the journal keep their size whatever the factor.
    if (std::string_view(t.file) == "gesell.db" || std::string_view(t.file) == "Webline.db") continue;
    EXPECT_EQ(t.records(doubled).size(), 2 * t.records(small).size()) << t.file;
  }
  // The files are not a table, so the loop above misses them; 600 is twice the small office's 300.
  EXPECT_EQ(doubled.files.size(), 600u);
  const int mitarbeiter = field(office::appointments_table(), "Mitarbeiter");
  const auto demo_appointments = [&](const DemoOffice& o) {
    return std::count_if(o.appointments.begin(), o.appointments.end(),
                         [&](const Record& r) { return integer(r[mitarbeiter]) == kDemoEmployeeNumber; });
  };
  EXPECT_EQ(demo_appointments(doubled), demo_appointments(small));
  // The values just outside the allowed range of 1 to kMaxDemoFactor.
  for (const int factor : {0, kMaxDemoFactor + 1}) {
    DemoOptions options = options_of(kSmall);
    options.factor = factor;
    EXPECT_THROW(build_demo_office(options), std::invalid_argument) << factor;
  }
  DemoOptions large_grown = options_of(kLarge);
  large_grown.factor = 2;
  EXPECT_THROW(build_demo_office(large_grown), std::invalid_argument);
}

TEST(DemoOffice, DemoEmployeeSeesEveryCustomerAndOthersHaveRanges) {
  const DemoOffice& o = office(DemoScale::Small);
  const Record& demo = o.employees.front();
  // Compared as a whole record, so each literal needs the exact stored type: a plain int or a char
  // pointer would not reliably select the intended alternative.
  EXPECT_EQ(demo, (Record{std::int64_t{1}, std::string("DEMO"), std::string("GAST"), std::int64_t{3}, std::int64_t{1},
                          std::int64_t{99999}}));
  std::set<std::int64_t> prios;
  for (const Record& e : o.employees) {
    prios.insert(integer(e[3]));
    EXPECT_LE(integer(e[4]), integer(e[5]));
  }
  EXPECT_EQ(prios, (std::set<std::int64_t>{2, 3, 4, 5}));
}

TEST(DemoOffice, HasWhatThePagesShow) {
  const DemoOffice& o = office(DemoScale::Small);
  const DateTime today = monday_14_12_2026();
  // The demo employee's plan for the next 30 days.
  int planned = 0;
  for (const Record& t : o.appointments) {
    const double day = std::get<DateTime>(t[0]).days;
    // Both ends count, so the window covers 31 days, from 14 December to 13 January.
    if (integer(t[2]) == kDemoEmployeeNumber && day >= today.days && day <= today.days + 30) ++planned;
  }
  EXPECT_GE(planned, 20);
  // Prospects of the demo employee (address list), inactive addresses, company customers.
  int demo_prospects = 0, inactive = 0, firms = 0, remarks = 0;
  const TableDef def = office::addresses_table();
  for (const Record& a : o.addresses) {
    const bool aktiv = std::get<bool>(a[field(def, "Aktiv")]);
    // A prospect is an active address without a customer number that is assigned to the demo
    // employee.
    if (integer(a[1]) == 0 && aktiv && integer(a[field(def, "Mitarbeiter")]) == kDemoEmployeeNumber) ++demo_prospects;
    if (!aktiv) ++inactive;
    if (text(a[field(def, "Anrede")]) == "Firma") ++firms;
    if (text(a[field(def, "Bemerkung")]).size() > 40) ++remarks;  // longer than the record holds
  }
  EXPECT_GE(demo_prospects, 10);
  EXPECT_GE(inactive, 3);
  EXPECT_GE(firms, 10);
  EXPECT_GE(remarks, 1);
  // Umlauts in names, risk labels for some lines only.
  bool umlaut = false;
  for (const Record& a : o.addresses) umlaut = umlaut || text(a[field(def, "Name")]).find("ü") != std::string::npos;
  EXPECT_TRUE(umlaut);
  int labelled = 0, unlabelled = 0;
  // The conditional picks which counter to increment. A line is unlabelled only if both label
  // fields are null; one filled field is enough to count as labelled.
  for (const Record& c : o.companies) (paradox::is_null(c[4]) && paradox::is_null(c[15]) ? unlabelled : labelled)++;
  EXPECT_GT(labelled, 0);
  EXPECT_GT(unlabelled, 0);
}

TEST(DemoOffice, SameSeedSameOffice) {
  // Built directly instead of through office(), which would return the cached object and compare
  // it with itself.
  const DemoOffice again = build_demo_office({DemoScale::Small, monday_14_12_2026(), 0, 20261214});
  const DemoOffice& first = office(DemoScale::Small);
  EXPECT_EQ(again.addresses, first.addresses);
  EXPECT_EQ(again.appointments, first.appointments);
  EXPECT_EQ(again.contracts, first.contracts);
  EXPECT_EQ(again.contents, first.contents);
  const DemoOffice other = build_demo_office({DemoScale::Small, monday_14_12_2026(), 0, 7});
  EXPECT_NE(other.addresses, first.addresses);
}

TEST(DemoOffice, FolderTexts) {
  EXPECT_EQ(data_folder_text("/srv/office"), "/srv/office/");
  // A trailing slash on the folder must not be doubled.
  EXPECT_EQ(data_folder_text("/srv/office/"), "/srv/office/");
  EXPECT_EQ(year_folder_text("/srv/office", 2026), "/srv/office/2026/");
}

class DemoOfficeWritten : public ::testing::Test {
 protected:
  tessaro_test::TemporaryFolder temporary_{"demo-office"};
  // Initialised from temporary_, so it must stay declared after it. The folder doesn't exist yet;
  // write_demo_office has to create it.
  const std::filesystem::path dir_ = temporary_.path() / "office";
};

TEST_F(DemoOfficeWritten, TablesInTheirFoldersAndAFileForEveryDocument) {
  const DemoOffice& o = office(DemoScale::Small);
  const auto storage = agendo::table::make_memory_storage();
  write_demo_office(o, *storage, dir_);

  const std::string data = data_folder_text(dir_);
  const paradox::OpenOptions options;
  for (const TableOf& t : kTables) {
    SCOPED_TRACE(t.file);
    // Only contracts and companies live in the year folder; the other tables lie directly in the
    // data folder.
    const bool yearly = std::string_view(t.file) == "vertrags.db" || std::string_view(t.file) == "gesell.db";
    auto stored = storage->open(yearly ? year_folder_text(dir_, 2026) : data, t.file, options);
    EXPECT_EQ(stored->record_count(), static_cast<std::int64_t>(t.records(o).size()));
    EXPECT_EQ(stored->definition().fields, t.def.fields);
  }
  // The module's year search: "DATEN" + year + "\vertrags.db", next year first.
  EXPECT_THROW(storage->open(data + "2027\\", "vertrags.db", options), DatabaseError);
  // The table was written under a path ending in a slash and is opened here with a backslash, so
  // the storage has to treat both as the same folder.
  EXPECT_NO_THROW(storage->open(data + "2026\\", "vertrags.db", options));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "2026"));

  // Each document's file, named by the rule, from a few bytes to about 100 KB.
  std::size_t smallest = SIZE_MAX, largest = 0;
  for (const Record& d : o.documents) {
    const std::filesystem::path file =
        dir_ / "post" / office::document_file_name(integer(d[0]), integer(d[1]), text(d[3]));
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
    const std::size_t size = std::filesystem::file_size(file);
    smallest = std::min(smallest, size);
    largest = std::max(largest, size);
  }
  // Every expected file was found above, so an equal count means there are no stray files and no
  // two documents share a name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "post"), std::filesystem::directory_iterator()),
            static_cast<std::ptrdiff_t>(o.documents.size()));
  EXPECT_LE(smallest, 200u);
  EXPECT_GE(largest, 30000u);
  EXPECT_LE(largest, 125000u);
}

TEST_F(DemoOfficeWritten, SharedContentsAreLinkedUnderEveryName) {
  DemoOffice o;
  o.year = 2025;
  // One content under three names, with all tables left empty, so only the file writing matters
  // here.
  o.contents = {"%PDF-1.4 shared\n"};
  o.files = {{"____1__1.PDF", 0}, {"____2__1.PDF", 0}, {"____3__1.PDF", 0}};
  const auto storage = agendo::table::make_memory_storage();
  write_demo_office(o, *storage, dir_);
  // The second run meets existing files that share a content, and must replace them without an
  // error or a damaged text.
  write_demo_office(o, *storage, dir_);  // again over the files of the first run
  for (const DemoFile& f : o.files) {
    std::ifstream in(dir_ / "post" / f.name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 shared\n") << f.name;
  }
}

}  // namespace
}  // namespace tessaro::demo
