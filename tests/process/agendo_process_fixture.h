/*
 * Gives each test its own office and turns one request into one run of the program and one parsed
 * answer. SetUp goes first: storage, folders and settings, then make_office writes the tables into
 * those folders. A test calls post, which passes the result of environment to run; a test that
 * needs odd variables changes that map and calls run itself. Effects are read back through the
 * answer, the log text or the number of rows in Termin.db.
 */
#pragma once
// The process tests' office: the real agendo binary, run as the web server runs it, against a
// temporary office: Paradox tables in a data folder (employee meier / geheim, number 7; address 42
// with an appointment and a document), the installation's templates in the script folder, a
// settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "common/datetime.h"
#include "office/office_tables.h"
#include "agendo/table/storage.h"
#include "agendo/table/table.h"
#include "tests/support/cgi_run.h"
#include "tests/support/office.h"
#include "tests/support/program_run.h"

namespace tessaro::agendo::process_test {

namespace fs = std::filesystem;
using table::Record;
using table::Value;
using tessaro_test::CgiAnswer;
using tessaro_test::read_file;

// The result is dereferenced unchecked, so pass only dates that exist.
inline DateTime date(int year, int month, int day) { return *make_date(year, month, day); }
inline DateTime time_of_day(int hour, int minute) { return *make_time(hour, minute, 0); }

class AgendoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writing to a program that has already ended then fails with an error code instead of killing
    // the test process.
    std::signal(SIGPIPE, SIG_IGN);
    try {
      storage_ = table::make_paradox_storage();
    } catch (const std::exception& error) {
      // Only this message skips the test; another exception is rethrown and fails it. GTEST_SKIP
      // returns from SetUp, so neither the lines below nor the test body run.
      if (std::string(error.what()).find("not implemented") != std::string::npos)
        GTEST_SKIP() << "Paradox storage not implemented yet";
      throw;
    }
    // The trailing slash matters: paths are built by plain concatenation, as in data_ + "2026".
    data_ = office_.data().string() + "/";
    scripts_ = office_.scripts();
    fs::create_directories(data_ + "2026");
    fs::create_directories(data_ + "post");
    office_.set_data_folder(data_, "MakerUrl=https://maker.example/\n");
    make_office();
  }

  void make_office() {
    storage_->create(data_, "Mitarb.db", office::employees_table(),
                     std::vector<Record>{{std::int64_t{7}, std::string("meier"), std::string("geheim"), std::int64_t{5},
                                          std::int64_t{100}, std::int64_t{200}}});
    // Sized from the table definition and filled by field position; positions not assigned, such
    // as 3 here, keep the default Value.
    Record address(office::addresses_table().fields.size());
    address[0] = std::int64_t{42};
    address[1] = std::int64_t{150};
    address[2] = true;
    address[4] = std::string("Müller");
    storage_->create(data_, "Adressen.db", office::addresses_table(), std::vector<Record>{address});
    Record appointment(office::appointments_table().fields.size());
    appointment[0] = date(2026, 12, 15);
    appointment[1] = time_of_day(9, 30);
    // 7 and 42 repeat the first fields of the employee and address rows and must change together
    // with them.
    appointment[2] = std::int64_t{7};
    appointment[3] = std::int64_t{42};
    appointment[4] = time_of_day(10, 30);
    appointment[5] = std::string("Beratung Hausrat");
    storage_->create(data_, "Termin.db", office::appointments_table(), std::vector<Record>{appointment});
    Record document(office::documents_table().fields.size());
    document[0] = std::int64_t{42};
    document[1] = std::int64_t{7};
    document[2] = date(2026, 12, 1);
    document[3] = std::string("PDF");
    document[4] = std::string("Police");
    storage_->create(data_, "post.db", office::documents_table(), std::vector<Record>{document});
    // The folder name matches the year of the fixed clock in environment. The table is created
    // without rows.
    storage_->create(data_ + "2026/", "vertrags.db", office::contracts_table(), {});
    storage_->create(data_ + "2026/", "gesell.db", office::companies_table(), {});
    storage_->create(data_, "Webline.db", office::journal_table(), {});
  }

  std::map<std::string, std::string> environment(const std::string& path, std::string_view body) const {
    auto variables = tessaro_test::cgi_post_environment(office_.settings(), path, body);
    // insert leaves existing keys alone, while the assignment below overwrites. The fixed time
    // lets tests compare whole log lines.
    variables.insert({{"TESSARO_TEST_CLOCK", "1"}, {"TESSARO_NOW", "2026-12-14 10:00:00"}});
    variables["REMOTE_HOST"] = "client.local";
    return variables;
  }

  CgiAnswer post(const std::string& path, std::string_view body) { return run(environment(path, body), body); }
  // Both checks are non-fatal, so the caller still gets an answer to examine. Error answers must
  // also end with exit code 0.
  CgiAnswer run(const std::map<std::string, std::string>& variables, std::string_view body) {
    const tessaro_test::ProgramRun result = office_.run(variables, body);
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    const CgiAnswer answer = tessaro_test::parse_cgi_answer(result.output);
    EXPECT_TRUE(answer.well_formed) << result.output.substr(0, 500) << result.errors;
    return answer;
  }

  std::size_t appointment_count() {
    // Opened anew on each call, so rows written by the program since the last call are counted.
    auto stored = storage_->open(data_, "Termin.db", {});
    return static_cast<std::size_t>(stored->record_count());
  }
  std::string log() const { return read_file(scripts_ / "Tessaro.log"); }

  std::unique_ptr<table::Storage> storage_;
  tessaro_test::Office office_{"agendo_process", tessaro_test::OfficeData::Empty};
  std::string data_;
  fs::path scripts_;
};

}  // namespace tessaro::agendo::process_test
