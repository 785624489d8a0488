/*
 * Sets up a temporary installation for agendo and runs the program in it. The constructor fills
 * the data folder, copies the templates and writes the settings file; a post then builds the CGI
 * variables, which name that settings file, and starts the program in the scripts folder. The demo
 * data is generated once and shared as the source of the copies, so tests change their own copy
 * and not the source.
 */
#include "tests/support/office.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/cgi_run.h"
#include "tests/support/table_dump.h"

namespace tessaro_test {

namespace fs = std::filesystem;

namespace {

fs::path made_demo_office(const fs::path& folder) {
  const ProgramRun made = run_program({PDXTOOL_PROGRAM, "demo", folder.string(), "--scale", "small"}, ".",
                                      {{"PATH", "/usr/bin:/bin"}}, "", std::chrono::seconds(120));
  // Throwing here leaves the caller's static `data` uninitialised, so the next call tries again.
  if (made.exit_code != 0) throw std::runtime_error("pdxtool demo failed: " + made.errors);
  return folder;
}

const fs::path& demo_office() {
  // Both statics are made on the first call and kept for the rest of the process. `folder` has to
  // come first, as `data` is built inside it.
  static const TemporaryFolder folder("tessaro-demo");
  static const fs::path data = made_demo_office(folder.path() / "daten");
  return data;
}

}  // namespace

Office::Office(std::string_view name, OfficeData data_from, const fs::path& base)
    : root_("tessaro-" + std::string(name), base) {
  // Only a DemoCopy office asks for the demo data, so tests with Empty offices alone do not wait
  // for pdxtool here.
  if (data_from == OfficeData::DemoCopy) fs::copy(demo_office(), data(), fs::copy_options::recursive);
  else fs::create_directories(data());
  fs::create_directories(scripts());
  fs::copy(fs::path(TESSARO_SOURCE_DIR) / "site/scripts/formulare", scripts() / "formulare",
           fs::copy_options::recursive);
  set_data_folder(data().string() + "/");
}

int Office::year() const {
  int newest = 0;
  for (const auto& entry : fs::directory_iterator(data())) {
    const std::string name = entry.path().filename().string();
    // With folders "2023" and "2024" the result is 2024; with no folder of this form it is 0.
    if (entry.is_directory() && name.size() == 4 && std::isdigit(static_cast<unsigned char>(name[0])))
      newest = std::max(newest, std::atoi(name.c_str()));
  }
  return newest;
}

void Office::set_data_folder(const std::string& folder, std::string_view more_settings) {
  // The unnamed stream replaces the old content and is closed at the end of this statement, so the
  // text is written out before a program is started.
  std::ofstream(settings()) << "[Tessaro]\nDATEN=" << folder << "\n" << more_settings;
}

std::map<std::string, std::string> Office::environment(std::string_view path, std::string_view body) const {
  auto variables = cgi_post_environment(settings(), path, body);
  variables["REMOTE_HOST"] = "localhost";
  return variables;
}

ProgramRun Office::post(std::string_view path, std::string_view body, std::chrono::milliseconds limit) const {
  // A test that needs other variables changes the result of environment() and calls run() itself.
  return run(environment(path, body), body, limit);
}

ProgramRun Office::run(const std::map<std::string, std::string>& environment, std::string_view body,
                       std::chrono::milliseconds limit) const {
  return run_program({AGENDO_PROGRAM}, scripts(), environment, body, limit);
}

std::map<std::string, std::string> Office::dump_all() const { return dump_tables(data()); }
std::map<std::string, std::string> Office::dump_all(const fs::path& folder) const { return dump_tables(folder); }
std::vector<std::string> Office::check_all(const fs::path& folder) const { return check_tables(folder); }

}  // namespace tessaro_test
