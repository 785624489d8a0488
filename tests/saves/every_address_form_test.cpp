// Every address form of the large demo office, shown and posted back as a browser posts it,
// changes nothing but AktDatum, and what the save's own rules set: an inactive address becomes
// active again, and a web address without a scheme gets "http://". Stored salutations and
// countries that the select boxes do not list (and empty ones) come back as they were.
//
// 20,000 forms, two requests each, go through the module in this one process, over the demo's
// tables loaded into memory: the pages and the saves run exactly as in the program, and a run
// stays within a few minutes in the sanitizer build. What the Paradox files make of a save is
// checked through the real program on the forms of tests/saves/saves_process_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "agendo/module/customer_info_module.h"
#include "agendo/table/storage.h"
#include "agendo/table/table.h"
#include "common/german_format.h"
#include "tests/support/form_post.h"
#include "tests/support/office.h"
#include "tests/support/program_run.h"

namespace tessaro_test {
namespace {

using tessaro::DateTime;
namespace agendo = tessaro::agendo;
namespace table = tessaro::agendo::table;

using Address = std::map<std::string, std::string>;  // field -> text form

// Stored values that the lists of the form lack, put on a few addresses before the forms are
// posted: by address number, field -> value ("" empties the field).
const std::map<std::int64_t, Address> kOutsideTheLists = {
    {3, {{"Anrede", "Prof."}, {"Land", "NL"}}},       {4, {{"Anrede", ""}, {"Land", ""}}},
    {5, {{"Anrede", "Familie"}, {"Land", "I"}}},      {6, {{"Anrede", "herr"}, {"Land", "d"}}},
    {7, {{"Anrede", "Dr. <Ing.>"}, {"Land", "F&B"}}},
};

// The office's employees and addresses, read from its Paradox files into `memory`.
void load_into_memory(const std::filesystem::path& data, table::Storage& memory) {
  const auto files = table::make_paradox_storage();
  const std::string folder = data.string() + "/";
  for (const char* name : {"Mitarb.db", "Adressen.db"}) {
    const auto stored = files->open(folder, name, {});
    std::vector<table::Record> records;
    const auto cursor = stored->cursor("");
    for (bool more = cursor->first(); more; more = cursor->next()) records.push_back(cursor->record());
    memory.create(folder, name, stored->definition(), records);
  }
}

// Every address in address-number order, each field in its text form.
std::vector<Address> addresses_of(table::Storage& storage, const std::filesystem::path& data) {
  table::Session session(storage);
  table::Table addresses(session, "Adressen.db");
  addresses.set_database_name(data.string() + "/");
  addresses.open();
  std::vector<Address> all;
  for (addresses.first(); !addresses.eof(); addresses.next()) {
    Address& address = all.emplace_back();
    for (int i = 0; i < addresses.field_count(); ++i)
      address[addresses.field(i).name()] = addresses.field(i).as_string();
  }
  return all;
}

void put_values_outside_the_lists(table::Storage& storage, const std::filesystem::path& data) {
  table::Session session(storage);
  table::Table addresses(session, "Adressen.db");
  addresses.set_database_name(data.string() + "/");
  addresses.open();
  for (const auto& [number, values] : kOutsideTheLists) {
    ASSERT_TRUE(addresses.find_key({table::Value{number}}));
    addresses.edit();
    for (const auto& [field, value] : values) addresses.field_by_name(field).set_string(value);
    addresses.post();
  }
}

agendo::web::Response serve(table::Storage& storage, const agendo::ModuleOptions& options, std::string path,
                            std::vector<FormField> fields) {
  agendo::web::Request request;
  request.method = "POST";
  request.script_name = "/scripts/agendo.exe";
  request.path_info = std::move(path);
  request.remote_addr = "127.0.0.1";
  request.fields = agendo::web::FormFields(std::move(fields));
  return agendo::serve_request(storage, options, request);
}

// What the save's own rules make of a stored address posted back untouched.
Address expected_after(Address address) {
  address["Aktiv"] = "True";  // every save makes the address active
  std::string& web = address["Internet"];
  if (!web.empty() && web.find("://") == std::string::npos) web = "http://" + web;
  address.erase("AktDatum");
  return address;
}

TEST(EveryAddressForm, PostedBackUntouchedChangesNothingButTheSaveTime) {
  Office office("every-address-form", OfficeData::Empty, memory_backed_folder());
  std::filesystem::remove_all(office.data());
  const ProgramRun made = run_program({PDXTOOL_PROGRAM, "demo", office.data().string(), "--scale", "large"}, ".",
                                      {{"PATH", "/usr/bin:/bin"}}, "", std::chrono::minutes(10));
  ASSERT_EQ(made.exit_code, 0) << made.errors;
  const auto memory = table::make_memory_storage();
  load_into_memory(office.data(), *memory);
  put_values_outside_the_lists(*memory, office.data());
  // The page after a save is a line of text: 20,000 customer pages would cost more than the forms.
  std::ofstream(office.scripts() / "formulare" / "Kunde.htm") << "gespeichert";

  agendo::ModuleOptions options;
  options.settings.DataFolder = office.data().string() + "/";
  options.work_folder = office.scripts().string();
  options.program_folder = office.scripts().string() + "/";
  options.now = DateTime{tessaro::make_date(2026, 12, 18)->days + 0.5};

  const std::vector<Address> before = addresses_of(*memory, office.data());
  ASSERT_GT(before.size(), 10000u);
  const auto started = std::chrono::steady_clock::now();
  int saved = 0;
  for (const Address& address : before) {
    const std::string& number = address.at("LftNr");
    const agendo::web::Response page =
        serve(*memory, options, "/tessaro",
              {{"Benutzer", "DEMO"}, {"Password", "GAST"}, {"Anfrage", "Adresse bearbeiten"}, {"LftNr", number}});
    ASSERT_EQ(page.status(), 200) << number;
    const agendo::web::Response answer =
        serve(*memory, options, "/aendern", form_fields(page.content(), {"Anfrage", "Speichern"}));
    EXPECT_EQ(answer.status(), 200) << number << "\n" << answer.content().substr(0, 2000);
    saved += answer.status() == 200;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const std::vector<Address> after = addresses_of(*memory, office.data());
  ASSERT_EQ(after.size(), before.size());
  const std::string save_time = tessaro::format_date_time(options.now);
  int unchanged = 0, reactivated = 0, schemed = 0, beyond = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    Address stored = after[i];
    EXPECT_EQ(stored.at("AktDatum"), save_time) << before[i].at("LftNr");
    stored.erase("AktDatum");
    Address untouched = before[i];
    untouched.erase("AktDatum");
    unchanged += stored == untouched;
    reactivated += before[i].at("Aktiv") != stored.at("Aktiv");
    schemed += before[i].at("Internet") != stored.at("Internet");
    if (stored != expected_after(before[i])) {
      ++beyond;
      ADD_FAILURE() << "address " << before[i].at("LftNr") << " changed beyond the save's rules";
    }
  }
  for (const auto& [number, values] : kOutsideTheLists)
    for (const auto& [field, value] : values) EXPECT_EQ(after[static_cast<std::size_t>(number - 1)].at(field), value);
  std::printf(
      "address forms posted back: %d of %zu stored in %.0f s; unchanged but AktDatum %d, made active again %d, "
      "\"http://\" put before a web address %d, other changes %d\n",
      saved, before.size(), seconds, unchanged, reactivated, schemed, beyond);
}

}  // namespace
}  // namespace tessaro_test
