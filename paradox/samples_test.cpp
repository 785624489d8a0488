// Reading the sample tables written by Paradox/BDE installations.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "paradox/table_facts.h"
#include "paradox/storage.h"

namespace tessaro::paradox {
namespace {

// Checks the reading side against tables whose contents are known, through three ways in: the CSV
// dump, cursors opened from a storage, and the check and info reports. Expected values are
// literals copied from the samples, so replacing a sample file means revising the numbers and
// texts here. The tests insert, update and remove nothing, so they depend neither on each other
// nor on their order.
const std::filesystem::path kSamples = std::filesystem::path(TESSARO_SHARED_DIR) / "paradox-samples";

std::string dump(const std::filesystem::path& file) {
  std::ostringstream out;
  dump_csv(kSamples / file, out, {});
  return out.str();
}

// Line `n` counts from 0, so in a dump 0 is the header and record k is on line k, as long as no
// field holds a line break. Past the end the result is empty if the text ends with a newline, else
// its last line.
std::string line(const std::string& text, int n) {
  std::istringstream in(text);
  std::string current;
  for (int i = 0; i <= n && std::getline(in, current); ++i) {
  }
  return current;
}

// The samples are part of the test set-up (CI has them): a missing one fails.
class SamplesTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing folder gives this one
  // message instead of many failed reads.
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(kSamples)) << "no sample tables at " << kSamples; }
};

TEST_F(SamplesTest, FieldTypesReadAsDumped) {
  struct Case {
    const char* file;
    int line;
    const char* expected;
  };
  // A NULL date or time is an empty field, as in ",10:00:00", and a text with a comma in it comes
  // out quoted, as in the AREACODES row.
  static const Case kCases[] = {
      {"field-types/bcd.db", 0, "A,B,C"},
      {"field-types/bcd.db", 1, "1.23,1,0.12299999999999999809009000009949"},
      {"field-types/bcd.db", 2, "-1.23,-1,-0.12299999999999999809009000009949"},
      {"field-types/date7.db", 1, "2018-01-01,10:00:00"},
      {"field-types/date7.db", 4, ",10:00:00"},
      {"field-types/date7.db", 5, "2018-01-01,"},
      {"field-types/timestamp.db", 1, "\"\""},  // NULL in a table of one column
      {"field-types/timestamp.db", 2, "2020-02-01 01:00:01"},
      {"field-types/encrypted.db", 1, "1,Value 1"},
      {"field-types/encrypted.db", 4, "4,Last one"},
      {"field-types/TypSammlung.DB", 0,
       "Alpha,Numerisch,Währung,Integer kurz,Integer lang,BCD,Datum,Zeit,Datum/Zeit,Memo,Logisch,Zähler,Binär,Bytes"},
      {"field-types/TypSammlung.DB", 4, "Null-Werte,0,0,0,0,0.000000,,,,,,4,,"},
      {"field-types/TypSammlung.DB", 5,
       "Zweite Zeile,-40,-40,-40,-40,-40.000000,1999-09-09,11:11:11,2003-06-10 11:11:11,,true,2,,"},
      {"real-office-tables/C.DB", 3, "3,3,6"},
      {"real-office-tables/CUSTOMER.DB", 1,
       "1,Luke,Justice,luke@fun.com,4-976 Sugarloaf Hwy,Santa Cruz,CA,94766,Small comment (less 100 "
       "symbols),1996-02-02"},
      {"real-office-tables/AREACODES.DB", 1, "201,NJ,\"Hackensack, Jersey City (201/551 overlay)\""},
  };
  for (const auto& c : kCases) {
    // EXPECT, not ASSERT, so that one wrong line does not hide the cases after it.
    EXPECT_EQ(line(dump(c.file), c.line), c.expected) << c.file << " line " << c.line;
  }
}

TEST_F(SamplesTest, MemosComeFromTheBlobFile) {
  auto storage = make_paradox_storage();
  auto table = storage->open((kSamples / "field-types").string(), "MEMO.DB", {});
  auto cursor = table->cursor("");
  ASSERT_TRUE(cursor->first());
  // A reference into the cursor's current record: it is used up before next() moves the cursor.
  const auto& memo = std::get<std::string>(cursor->record()[1]);
  EXPECT_EQ(memo.size(), 555u);
  EXPECT_EQ(memo.substr(0, 12), "012345678900");
  ASSERT_TRUE(cursor->next());
  EXPECT_EQ(std::get<std::string>(cursor->record()[1]), "01234567890\n");
  // The third step fails, so the table holds exactly two records.
  EXPECT_FALSE(cursor->next());

  auto customers = storage->open((kSamples / "real-office-tables").string(), "customer.db", {});
  auto c = customers->cursor("");
  ASSERT_TRUE(c->seek(std::vector<Value>{std::int64_t{4}}, SeekMode::Exact));
  // Fields count from 0: in the CUSTOMER row dumped above, 0 is the number 1, 5 is Santa Cruz and
  // 8 is the comment.
  const auto& comment = std::get<std::string>(c->record()[8]);
  EXPECT_NE(comment.find("The PARADOX File Structure"), std::string::npos);
  EXPECT_GT(comment.size(), 2048u);  // a block of its own in the .MB
}

TEST_F(SamplesTest, SecondaryIndexesOrderTheRecords) {
  auto storage = make_paradox_storage();
  auto table = storage->open((kSamples / "real-office-tables").string(), "CUSTOMER.DB", {});
  const auto& def = table->definition();
  ASSERT_EQ(def.indexes.size(), 1u);
  EXPECT_EQ(def.indexes[0].name, "City");
  // The index is named "City"; the other spelling checks that case does not matter.
  auto cursor = table->cursor("city");
  std::vector<std::string> cities;
  for (bool ok = cursor->first(); ok; ok = cursor->next()) cities.push_back(std::get<std::string>(cursor->record()[5]));
  // Must come first and be fatal: an empty list would pass is_sorted, and front() needs an
  // element.
  ASSERT_EQ(cities.size(), 20u);
  // Compares bytes, so it holds only while the index order of these names agrees with byte order.
  EXPECT_TRUE(std::is_sorted(cities.begin(), cities.end()));
  EXPECT_EQ(cities.front(), "Aptos");

  auto areas = storage->open((kSamples / "real-office-tables").string(), "areacodes.db", {});
  ASSERT_EQ(areas->definition().indexes.size(), 1u);
  EXPECT_EQ(areas->definition().indexes[0].name, "ste");
  auto by_state = areas->cursor("STE");
  ASSERT_TRUE(by_state->first());
  EXPECT_EQ(std::get<std::string>(by_state->record()[1]), "--");
  // The key is for the index's own leading field, the state, not for the table's primary key.
  ASSERT_TRUE(by_state->seek(std::vector<Value>{std::string("NJ")}, SeekMode::Exact));
  EXPECT_EQ(std::get<std::string>(by_state->record()[1]), "NJ");
}

TEST_F(SamplesTest, FindKeyUsesThePrimaryIndex) {
  auto storage = make_paradox_storage();
  auto areas = storage->open((kSamples / "real-office-tables").string(), "AREACODES.DB", {});
  EXPECT_EQ(areas->record_count(), 370);
  auto cursor = areas->cursor("");
  ASSERT_TRUE(cursor->seek(std::vector<Value>{std::string("408")}, SeekMode::Exact));
  // The é lies outside ASCII, so this also checks how stored text is decoded.
  EXPECT_EQ(std::get<std::string>(cursor->record()[2]), "San José");
  // A failed Exact seek leaves the position unspecified, which is why the next step seeks afresh
  // instead of moving on from here.
  EXPECT_FALSE(cursor->seek(std::vector<Value>{std::string("000")}, SeekMode::Exact));
  // As text "2" sorts before "201", so the seek lands on the first code that starts with 2 or
  // comes later.
  ASSERT_TRUE(cursor->seek(std::vector<Value>{std::string("2")}, SeekMode::AtOrAfter));
  EXPECT_EQ(std::get<std::string>(cursor->record()[0]), "201");
  ASSERT_TRUE(cursor->last());
  // A copy, since the cursor moves before the comparison. next() steps past the last record to the
  // end, and prior() from there must come back to that same record.
  std::string last = std::get<std::string>(cursor->record()[0]);
  EXPECT_FALSE(cursor->next());
  ASSERT_TRUE(cursor->prior());
  EXPECT_EQ(std::get<std::string>(cursor->record()[0]), last);
}

TEST_F(SamplesTest, SamplesPassTheCheck) {
  for (const char* file : {"real-office-tables/CUSTOMER.DB", "real-office-tables/AREACODES.DB",
                           "real-office-tables/C.DB", "field-types/memo.db", "field-types/encrypted.db",
                           "field-types/bcd.db", "field-types/timestamp.db", "field-types/date7.db"}) {
    const auto report = check_table(kSamples / file, {});
    EXPECT_TRUE(report.ok) << file << ": " << (report.problems.empty() ? "" : report.problems[0]);
  }
  // Its values are no fault, though no program of ours writes them (a date before year 1, decimals
  // with digits above 9 where the desktop application leaves its unused places): its only fault is
  // the primary index it comes without.
  const auto types = check_table(kSamples / "field-types/TypSammlung.DB", {});
  // Compares the whole list, so a further problem fails the test as surely as a missing one.
  EXPECT_EQ(types.problems, std::vector<std::string>{"TypSammlung.DB: the keyed table has no TypSammlung.PX (its "
                                                     "primary index is missing)"});
}

TEST_F(SamplesTest, InfoNamesFieldsAndIndexes) {
  std::ostringstream out;
  print_info(kSamples / "real-office-tables/CUSTOMER.DB", out, {});
  // Only fragments are looked for, so the rest of the printout may change freely.
  EXPECT_NE(out.str().find("CustNo +"), std::string::npos);
  EXPECT_NE(out.str().find("Secondary index City"), std::string::npos);
  EXPECT_NE(out.str().find("Autoinc value: 44"), std::string::npos);
}

}  // namespace
}  // namespace tessaro::paradox
