#pragma once
// Test support for the module's tests: tables in memory (through the module fixture), a
// temporary work folder for templates and the access log, and requests run through the module.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "agendo/core/testing/module_fixture.h"
#include "agendo/module/customer_info_module.h"
#include "agendo/module/session_token.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::agendo::test {

namespace fs = std::filesystem;

using Fields = std::vector<std::pair<std::string, std::string>>;

inline DateTime at(int year, int month, int day, int hour = 0, int minute = 0) {
  return DateTime{make_date(year, month, day)->days + make_time(hour, minute, 0)->days};
}

class ModuleTest {
 public:
  ModuleTest() {
    options_.settings.DataFolder = "/office/";
    options_.program_folder = "/opt/tessaro/scripts/";
    options_.work_folder = work_.string();
    options_.now = at(2026, 12, 14, 10, 0);
    // meier (7) and schulz (8); two records named meier with different passwords.
    tables_.employees({
        {{"Nummer", "7"},
         {"Name", "meier"},
         {"Pass", "geheim"},
         {"Prio", "5"},
         {"KundeVon", "100"},
         {"KundeBis", "200"}},
        {{"Nummer", "8"}, {"Name", "schulz"}, {"Pass", "pw8"}, {"Prio", "2"}, {"KundeVon", "1"}, {"KundeBis", "99"}},
        {{"Nummer", "9"},
         {"Name", "meier"},
         {"Pass", "anders"},
         {"Prio", "4"},
         {"KundeVon", "300"},
         {"KundeBis", "400"}},
    });
  }

  testing::ModuleFixture& tables() { return tables_; }
  ModuleOptions& options() { return options_; }
  const fs::path& work() const { return work_; }

  // A file in the work folder (folders created as needed).
  void write(const std::string& name, std::string_view text) {
    const fs::path file = work_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(work_ / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string log() const { return read("Tessaro.log"); }
  // The session token a page carries after `user` logged in with `password` at the options'
  // moment (the signing key is the one the first request made in the work folder).
  std::string token(std::string_view user = "meier", std::string_view password = "geheim") const {
    return make_session_token(load_session_key(work_ / kSessionKeyFile), user, password, options_.unix_time);
  }
  bool has_log() const { return fs::exists(work_ / "Tessaro.log"); }

  // Every page template the main action may choose, each naming itself.
  void write_marker_templates() {
    for (const char* name : {"Termine", "Kunden", "Adressen", "Kunde", "neuertermin", "adresseingabe", "dokumente",
                             "Vertraege", "Vertrag"})
      write(std::string("formulare/") + name + ".htm", std::string("PAGE ") + name + " LftNr=<#LftNr>");
  }

  static web::Request request(std::string path, Fields fields) {
    web::Request request;
    request.method = "POST";
    request.script_name = "/scripts/agendo.exe";
    request.path_info = std::move(path);
    request.remote_addr = "127.0.0.1";
    request.remote_host = "client.local";
    request.fields = web::FormFields(std::move(fields));
    return request;
  }

  // One request through set-up and dispatch, errors turned into the error answer.
  web::Response serve(std::string path, Fields fields) {
    return serve_request(tables_.storage(), options_, request(std::move(path), std::move(fields)));
  }
  web::Response serve(const web::Request& request) { return serve_request(tables_.storage(), options_, request); }

  // One request through a module kept for the test to look at; errors are not caught.
  TCustomerInfoModule& run(std::string path, Fields fields, web::Response& response) {
    module_ = std::make_unique<TCustomerInfoModule>(tables_.storage(), options_);
    module_->handle(request(std::move(path), std::move(fields)), response);
    return *module_;
  }

 private:
  testing::ModuleFixture tables_;
  ModuleOptions options_;
  tessaro_test::TemporaryFolder temporary_{"module_test"};
  fs::path work_ = temporary_.path();
  std::unique_ptr<TCustomerInfoModule> module_;
};

inline Fields login(Fields more = {}) {
  Fields fields = {{"Benutzer", "meier"}, {"Password", "geheim"}};
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

}  // namespace tessaro::agendo::test
