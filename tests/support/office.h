#pragma once
// Test support: an installation for the real agendo in a temporary folder, as the process tests
// of several folders need one: root/daten (a copy of pdxtool's demo office, or empty for a test
// that writes its own tables), root/scripts (the templates of site/scripts), root/Tessaro.conf
// naming the data folder; and agendo run there as the web server runs it.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temporary_folder.h"

namespace tessaro_test {

enum class OfficeData { DemoCopy, Empty };

class Office {
 public:
  // The demo office is made once per process by pdxtool and copied for each Office. The folder is
  // made under `base` (a test that syncs a lot may choose memory_backed_folder()).
  explicit Office(std::string_view name, OfficeData data = OfficeData::DemoCopy,
                  const std::filesystem::path& base = std::filesystem::temp_directory_path());

  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path data() const { return root() / "daten"; }
  std::filesystem::path scripts() const { return root() / "scripts"; }
  std::filesystem::path settings() const { return root() / "Tessaro.conf"; }
  int year() const;  // the year folder of the contract tables
  // Rewrites the settings file: DATEN=`folder`, then `more_settings` (whole lines).
  void set_data_folder(const std::string& folder, std::string_view more_settings = "");

  // CGI variables of a POST to /scripts/agendo.exe + path with `body`.
  std::map<std::string, std::string> environment(std::string_view path, std::string_view body) const;
  ProgramRun post(std::string_view path, std::string_view body,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  ProgramRun run(const std::map<std::string, std::string>& environment, std::string_view body,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

  // `pdxtool dump` of every table under `folder` (default: the data folder), by relative path.
  std::map<std::string, std::string> dump_all() const;
  std::map<std::string, std::string> dump_all(const std::filesystem::path& folder) const;
  // `pdxtool check` of every table: the failures' messages, empty when all pass.
  std::vector<std::string> check_all(const std::filesystem::path& folder) const;

 private:
  TemporaryFolder root_;
};

}  // namespace tessaro_test
