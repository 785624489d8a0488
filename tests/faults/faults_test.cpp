// The data folder fails under the saves: a full disk (a small tmpfs filled up) and a read-only
// folder (a tmpfs remounted read-only: root ignores file permissions). Every save gets a clear
// answer (a status line and a page or the error answer), the program neither crashes nor hangs,
// and the stored tables stay whole (`pdxtool check`) and unchanged (`pdxtool dump`).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cgi_run.h"
#include "tests/support/office.h"
#include "tests/support/program_run.h"

namespace tessaro_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kLogin = "Benutzer=DEMO&Password=GAST";

struct Save {
  const char* name;
  const char* path;
  std::string fields;
};

// One save of each kind the pages offer, and a plain read for comparison.
const std::vector<Save>& saves() {
  static const std::vector<Save> kSaves = {
      {"reading the plan", "/tessaro", "Anfrage=Termine"},
      {"new address", "/aendern", "Anfrage=Speichern&LftNr=0&Name=Neumann&Vorname=Erika&Gebtag=01.02.1980"},
      {"changed address made a customer", "/aendern", "Anfrage=Speichern&LftNr=2&KundenNr=0&Name=Vogt&Kunde=ON"},
      {"new appointment", "/neuertermin",
       "Anfrage=Speichern&Datum=01.03.2027&Zeit=06%3A17&Zeitbis=07%3A00&KundenNr=1&Termin=Beratung"},
      {"appointment deleted", "/tessaro", "Loeschen=ON&LftNr=1&Datum=21.12.2026&Zeit=14%3A30%3A00"},
      {"contract saved", "/tessaro", "Anfrage=Vertrag+speichern&LftNr=1&VertNr=2&Aktiv=True&Objekt=Neues+Objekt"},
      {"contract reloaded", "/tessaro", "Anfrage=Vertrag+laden&LftNr=1&VertNr=2&Aktiv=True&Gesell=12"},
      {"new contract", "/tessaro", "Anfrage=Neuer+Vertrag&LftNr=1"},
  };
  return kSaves;
}

// The bytes of every file of a data folder but the engine's lock files and change journals (a
// journal left by a failed change is judged by `pdxtool check`), by path.
std::map<std::string, std::string> table_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto extension = entry.path().extension();
    if (entry.is_regular_file() && extension != ".lck" && extension != ".tjr" && extension != ".TJR")
      files[entry.path().string()] = read_file(entry.path());
  }
  return files;
}

enum class Fault { FullDisk, ReadOnly };

class DataFolderFaults : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    office_.emplace("faults");
    mount_point_ = office_->root() / "mnt";
    fs::create_directories(mount_point_);
    if (::mount("tessaro-faults", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno)
                   << "): the data folder faults need root and mount rights";
    }
    mounted_ = true;
    fs::copy(office_->data(), data(), fs::copy_options::recursive);
    office_->set_data_folder(data().string() + "/");
    pristine_ = office_->dump_all(data());
    pristine_files_ = table_files(data());
    if (GetParam() == Fault::FullDisk) fill_up();
    if (GetParam() == Fault::ReadOnly) {
      ASSERT_EQ(::mount(nullptr, mount_point_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
    }
  }

  void TearDown() override {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
    office_.reset();
  }

  fs::path data() const { return mount_point_ / "daten"; }

  // Writes a filler file until the disk is full, to the last byte.
  void fill_up() {
    const int fd = ::open((mount_point_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(64 * 1024, 'f');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    ::close(fd);
  }

  std::optional<Office> office_;
  fs::path mount_point_;
  bool mounted_ = false;
  std::map<std::string, std::string> pristine_;
  std::map<std::string, std::string> pristine_files_;
};

TEST_P(DataFolderFaults, SavesAnswerClearlyAndTheTablesStayWhole) {
  for (const Save& save : saves()) {
    SCOPED_TRACE(save.name);
    const std::string body = std::string(kLogin) + "&" + save.fields;
    const ProgramRun run = office_->post(save.path, body, 30s);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0) << run.errors.substr(0, 3000);
    EXPECT_EQ(run.exit_code, 0) << run.errors.substr(0, 3000);
    EXPECT_EQ(run.sanitizer_report(), "");
    const CgiAnswer answer = parse_cgi_answer(run.output);
    EXPECT_TRUE(answer.well_formed) << run.output.substr(0, 400);
    EXPECT_FALSE(answer.content.empty());
    if (std::string_view(save.name) == "reading the plan") {
      EXPECT_EQ(answer.status, 200) << "reading needs no space and no write access\n" << answer.content.substr(0, 600);
    } else {
      EXPECT_TRUE(answer.status == 200 || answer.status == 500 || answer.status == 503) << answer.status;
    }
    std::printf("  %-32s -> %d in %lld ms %s\n", save.name, answer.status, static_cast<long long>(run.took.count()),
                answer.status == 500 ? answer.content.substr(0, 160).c_str() : "");

    // Unchanged files hold the same tables; where a file changed, the tables must still check and
    // dump as before.
    if (const auto files = table_files(data()); files != pristine_files_) {
      EXPECT_EQ(office_->check_all(data()), std::vector<std::string>{});
      const auto now = office_->dump_all(data());
      for (const auto& [table, dump] : pristine_) EXPECT_EQ(now.at(table), dump) << table << " changed";
      pristine_files_ = files;
    }
  }
  EXPECT_EQ(office_->check_all(data()), std::vector<std::string>{});
  EXPECT_EQ(office_->dump_all(data()), pristine_);

  // Once the fault is gone the same office takes saves again, whatever the failures left behind.
  if (GetParam() == Fault::FullDisk) fs::remove(mount_point_ / "filler");
  if (GetParam() == Fault::ReadOnly) {
    ASSERT_EQ(::mount(nullptr, mount_point_.c_str(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
  }
  const std::string body = std::string(kLogin) + "&" + saves()[3].fields;
  const CgiAnswer answer = parse_cgi_answer(office_->post("/neuertermin", body, 30s).output);
  EXPECT_EQ(answer.status, 200) << answer.content.substr(0, 600);
  EXPECT_NE(answer.content.find("Beratung"), std::string::npos);
  EXPECT_EQ(office_->check_all(data()), std::vector<std::string>{});
  EXPECT_NE(office_->dump_all(data()).at("Termin.db").find("2027-03-01,06:17:00,1,1,07:00:00,Beratung"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, DataFolderFaults, ::testing::Values(Fault::FullDisk, Fault::ReadOnly),
                         [](const auto& info) { return info.param == Fault::FullDisk ? "FullDisk" : "ReadOnly"; });

}  // namespace
}  // namespace tessaro_test
