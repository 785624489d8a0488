// Damaged tables against the real agendo: every kind of damage that `pdxtool check` finds
// (table_damage.h), in every table of the demo office, against the pages. Each request must end
// in bounded time and memory with a clear answer: the page itself where the request does not
// meet the damage, else the error answer that every corruption gives (status 500, the engine's
// EDatabaseError), never a hang, a crash or a sanitizer report.
//
// CI runs each damaged table against one page that reads it (a different page for each kind of
// damage, so that every page meets every table); TESSARO_DAMAGE_PAGES=all runs every page
// against every damaged table. TESSARO_AGENDO names another agendo for the pages (a release
// build, for figures without the sanitizers). The figures of the run go to damaged-tables.md in
// the current folder (TESSARO_DAMAGE_REPORT names another file); docs/hostile-tables.md keeps a
// recorded one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile/table_damage.h"
#include "tests/support/cgi_run.h"
#include "tests/support/office.h"
#include "tests/support/program_run.h"

namespace tessaro_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string login(std::string_view rest) { return "Benutzer=DEMO&Password=GAST&" + std::string(rest); }

struct Page {
  std::string name;
  std::string path;
  std::string body;
  std::vector<std::string> tables;  // the tables it reads (relative to the data folder; "*" = every one)
};

// The demo office's tables; "YEAR/" is replaced by the contract tables' year folder.
const std::vector<std::string> kTables = {"Mitarb.db",  "Adressen.db",      "Termin.db",     "post.db",
                                          "Webline.db", "YEAR/vertrags.db", "YEAR/gesell.db"};

std::vector<Page> pages() {
  const std::string contract = "LftNr=1&VertNr=2&Aktiv=True&Objekt=";
  return {
      {"login page", "/root", "", {}},
      {"failed login", "/tessaro", "Benutzer=NIEMAND&Password=falsch&Anfrage=Termine", {"Mitarb.db"}},
      {"appointment plan", "/tessaro", login("Anfrage=Termine"), {"Mitarb.db", "Termin.db", "Adressen.db"}},
      {"customer list", "/tessaro", login("Anfrage=Kunden"), {"Mitarb.db", "Adressen.db", "Termin.db"}},
      {"customer page", "/tessaro", login("Kunde=1"), {"Mitarb.db", "Adressen.db", "Termin.db"}},
      {"address list", "/tessaro", login("Anfrage=Adressen"), {"Mitarb.db", "Adressen.db", "Termin.db"}},
      {"address form", "/tessaro", login("Anfrage=Adresse+bearbeiten&LftNr=1"), {"Mitarb.db", "Adressen.db"}},
      {"document list", "/tessaro", login("Anfrage=Dokumente&LftNr=1"), {"Mitarb.db", "Adressen.db", "post.db"}},
      {"download", "/tessaro", login("LftNr=1&Datei=1"), {"Mitarb.db", "post.db"}},
      {"contract list",
       "/tessaro",
       login("Anfrage=Vertr%C3%A4ge&LftNr=1"),
       {"Mitarb.db", "Adressen.db", "YEAR/vertrags.db", "YEAR/gesell.db"}},
      {"contract form",
       "/tessaro",
       login("Vertrag=2&LftNr=1"),
       {"Mitarb.db", "Adressen.db", "YEAR/vertrags.db", "YEAR/gesell.db"}},
      {"contract reload",
       "/tessaro",
       login("Anfrage=Vertrag+laden&" + contract),
       {"Mitarb.db", "Adressen.db", "YEAR/vertrags.db", "YEAR/gesell.db", "Webline.db"}},
      {"new contract",
       "/tessaro",
       login("Anfrage=Neuer+Vertrag&LftNr=1"),
       {"Mitarb.db", "Adressen.db", "YEAR/vertrags.db", "YEAR/gesell.db"}},
      {"address save",
       "/aendern",
       login("Anfrage=Speichern&LftNr=1&KundenNr=1&Name=Neu&Vorname=Anna&Telefon1=0301234"),
       {"Mitarb.db", "Adressen.db", "Webline.db"}},
      {"new address",
       "/aendern",
       login("Anfrage=Speichern&LftNr=0&Name=Neuling&Vorname=Otto&Kunde=ON"),
       {"Mitarb.db", "Adressen.db", "Webline.db"}},
      {"appointment save",
       "/neuertermin",
       login("Anfrage=Speichern&Datum=01.03.2030&Zeit=10:00&KundenNr=1&LftNr=1&Termin=Besuch"),
       {"Mitarb.db", "Termin.db", "Adressen.db"}},
      {"appointment deletion",
       "/tessaro",
       login("Loeschen=ON&Datum=01.03.2030&Zeit=10:00&LftNr=1"),
       {"Mitarb.db", "Termin.db", "Adressen.db"}},
  };
}

// The table files of a data folder (documents under post/ and lock files left out), by path.
std::map<fs::path, std::string> table_files(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == "post") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() != ".lck") files[it->path()] = read_file(it->path());
  }
  return files;
}

// Puts the folder's table files back as `pristine` holds them.
void restore(const fs::path& folder, const std::map<fs::path, std::string>& pristine) {
  const auto now = table_files(folder);
  for (const auto& [path, bytes] : now) {
    if (!pristine.contains(path)) fs::remove(path);
  }
  for (const auto& [path, bytes] : pristine) {
    const auto it = now.find(path);
    if (it == now.end() || it->second != bytes) std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
}

struct Outcome {
  std::string page;
  bool error_answer = false;  // the error answer, else the page itself
  std::chrono::milliseconds took{0};
  std::chrono::milliseconds cpu{0};
  long peak_rss_kib = 0;
};

struct Row {
  std::string table;
  std::string damage;
  std::string found;  // check's first line, or why the row was not run
  std::vector<Outcome> outcomes;
};

std::string markdown(const std::vector<Row>& rows, bool all_pages) {
  std::ostringstream out;
  out << "Pages per damaged table: " << (all_pages ? "all" : "one (CI)") << ". Time: wall time of the request; "
      << "CPU: user + system; memory: peak resident set (sanitizer builds include the sanitizers' own).\n\n"
      << "| Table | Damage | pdxtool check (first line) | pages answered / error answers | slowest (ms wall / CPU) | "
         "largest peak (MiB) |\n|---|---|---|---:|---:|---:|\n";
  for (const Row& row : rows) {
    std::string first = row.found.substr(0, row.found.find('\n'));
    if (first.size() > 90) first = first.substr(0, 87) + "...";
    for (char& c : first)
      if (c == '|') c = '/';
    out << "| " << row.table << " | " << row.damage << " | " << first << " | ";
    if (row.outcomes.empty()) {
      out << "- | - | - |\n";
      continue;
    }
    const auto errors =
        std::count_if(row.outcomes.begin(), row.outcomes.end(), [](const Outcome& o) { return o.error_answer; });
    const auto slowest = std::max_element(row.outcomes.begin(), row.outcomes.end(),
                                          [](const Outcome& a, const Outcome& b) { return a.took < b.took; });
    const auto largest =
        std::max_element(row.outcomes.begin(), row.outcomes.end(),
                         [](const Outcome& a, const Outcome& b) { return a.peak_rss_kib < b.peak_rss_kib; });
    char rss[32];
    std::snprintf(rss, sizeof rss, "%.1f", static_cast<double>(largest->peak_rss_kib) / 1024.0);
    out << row.outcomes.size() - errors << " / " << errors << " | " << slowest->took.count() << " / "
        << slowest->cpu.count() << " (" << slowest->page << ") | " << rss << " |\n";
  }
  return out.str();
}

TEST(DamagedTables, EveryPageAnswersInBoundedTimeAndMemory) {
  const char* all = std::getenv("TESSARO_DAMAGE_PAGES");
  const bool all_pages = all != nullptr && std::string(all) == "all";
  Office office("damaged-tables");
  const std::string year = std::to_string(office.year());
  const auto table_path = [&](std::string name) {
    if (name.starts_with("YEAR/")) name = year + name.substr(4);
    return name;
  };
  const std::vector<Page> all_pages_list = pages();
  const fs::path measured = office.root() / "measured.txt";
  // TESSARO_AGENDO: another build of agendo for the pages (a release build for the figures).
  const char* other_agendo = std::getenv("TESSARO_AGENDO");
  const std::string agendo = other_agendo != nullptr ? other_agendo : AGENDO_PROGRAM;

  // Every page on the whole office first: the answer each gives when nothing is damaged.
  const auto pristine = table_files(office.data());
  std::map<std::string, int> normal_status;
  for (const Page& page : all_pages_list) {
    const ProgramRun run = office.post(page.path, page.body, 60s);
    const CgiAnswer answer = parse_cgi_answer(run.output);
    ASSERT_TRUE(answer.well_formed) << page.name << ": " << run.output.substr(0, 500);
    ASSERT_NE(answer.status, 500) << page.name << ": " << answer.content.substr(0, 800);
    normal_status[page.name] = answer.status;
    restore(office.data(), pristine);
  }

  std::vector<Row> rows;
  std::size_t turn = 0;
  for (const std::string& table_name : kTables) {
    const std::string relative = table_path(table_name);
    const fs::path table = office.data() / relative;
    std::vector<const Page*> readers;
    for (const Page& page : all_pages_list) {
      const bool reads = std::find(page.tables.begin(), page.tables.end(), table_name) != page.tables.end();
      if (all_pages || reads) readers.push_back(&page);
    }
    for (const DamageInfo& damage : damage_kinds()) {
      SCOPED_TRACE(relative + ", " + damage.name);
      Row row{relative, damage.name, "", {}};
      restore(office.data(), pristine);
      if (!damage_table(table, damage.kind)) {
        row.found = "(does not apply to this table)";
        rows.push_back(std::move(row));
        continue;
      }
      const auto damaged = table_files(office.data());
      // A renamed field is found by the check of the whole office, which knows the fields it needs.
      const std::vector<std::string> check_args =
          damage.found_by == FoundBy::OfficeCheck
              ? std::vector<std::string>{PDXTOOL_PROGRAM, "check", "--office", office.data().string()}
              : std::vector<std::string>{PDXTOOL_PROGRAM, "check", table.string()};
      const ProgramRun check = run_program(check_args, office.root(), {}, "", 60s);
      EXPECT_FALSE(check.timed_out);
      EXPECT_EQ(check.exit_code, 1) << "pdxtool check does not find the damage:\n" << check.output << check.errors;
      row.found = check.output + check.errors;
      if (damage.found_by == FoundBy::OfficeCheck) {
        // The office's check says of every table whether it is whole: its first fault is the row's.
        std::istringstream lines(row.found);
        for (std::string line; std::getline(lines, line);) {
          if (line.find(": consistent") == std::string::npos) {
            row.found = line;
            break;
          }
        }
      }
      std::vector<const Page*> chosen = readers;
      if (!all_pages && !readers.empty()) chosen = {readers[turn++ % readers.size()]};
      for (const Page* page : chosen) {
        SCOPED_TRACE(page->name);
        // Each request on its own: failed logins of earlier requests (a damaged employee table
        // answers every login with the error) would lock the login out, and the page would never
        // reach the table.
        fs::remove(office.scripts() / "Tessaro.guard");
        const ProgramRun run = run_program({MEASURED_RUN_PROGRAM, measured.string(), agendo}, office.scripts(),
                                           office.environment(page->path, page->body), page->body, 30s);
        std::ifstream figures(measured);
        long cpu_ms = 0, peak_rss_kib = 0;
        figures >> cpu_ms >> peak_rss_kib;
        EXPECT_FALSE(run.timed_out) << "no answer within 30 s";
        EXPECT_EQ(run.signal, 0) << run.errors.substr(0, 3000);
        EXPECT_EQ(run.exit_code, 0) << run.errors.substr(0, 3000);
        EXPECT_EQ(run.sanitizer_report(), "");
        const CgiAnswer answer = parse_cgi_answer(run.output);
        EXPECT_TRUE(answer.well_formed) << run.output.substr(0, 500);
        // The error answer, a save refused with the form again (a damaged index may not find
        // the address a contract belongs to; a write into a damaged table fails and says so
        // above the form with what was typed), or the page.
        const bool error_answer = answer.status == 500 || answer.status == 503;
        if (answer.status == 500) {
          EXPECT_NE(answer.content.find("Exception: EDatabaseError"), std::string::npos)
              << answer.content.substr(0, 800);
        } else if (answer.status == 503) {
          EXPECT_NE(answer.content.find("konnte nicht gespeichert werden"), std::string::npos)
              << answer.content.substr(0, 800);
        } else if (answer.status != 422) {
          EXPECT_EQ(answer.status, normal_status[page->name]) << answer.content.substr(0, 800);
        }
        row.outcomes.push_back(
            Outcome{page->name, error_answer, run.took, std::chrono::milliseconds(cpu_ms), peak_rss_kib});
        if (table_files(office.data()) != damaged) restore(office.data(), damaged);
      }
      rows.push_back(std::move(row));
    }
  }
  const char* report_path = std::getenv("TESSARO_DAMAGE_REPORT");
  const std::string report = markdown(rows, all_pages);
  std::ofstream(report_path != nullptr ? report_path : "damaged-tables.md") << report;
  std::cout << report;
}

// The second line: agendo runs under its limits of CPU time (and, in builds without
// AddressSanitizer, of address space), as /proc shows them while it waits for its request body.
TEST(RequestLimits, AgendoRunsUnderItsLimits) {
  Office office("request-limits");
  auto environment = office.environment("/tessaro", "Benutzer=DEMO");
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::close(in[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    char* argv[] = {const_cast<char*>(AGENDO_PROGRAM), nullptr};
    ::execve(AGENDO_PROGRAM, argv, envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  // The body is never sent: agendo waits for it, under the limits it set at its start.
  const auto limit = [&](std::string_view name) {
    const std::string limits = read_file("/proc/" + std::to_string(child) + "/limits");
    const auto at = limits.find(name);
    if (at == std::string::npos) return std::string();
    std::istringstream line(limits.substr(at + name.size(), limits.find('\n', at) - at - name.size()));
    std::string soft, hard;
    line >> soft >> hard;
    return soft + " " + hard;
  };
  std::string cpu, memory;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    cpu = limit("Max cpu time");
    memory = limit("Max address space");
    if (cpu == "10 12") break;
    std::this_thread::sleep_for(20ms);
  }
  ::close(in[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(cpu, "10 12");
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(memory, "536870912 536870912");
#endif
}

}  // namespace
}  // namespace tessaro_test
