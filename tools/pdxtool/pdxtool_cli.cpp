/*
 * Turns the arguments of pdxtool into one run of a command and an exit status. run_pdxtool answers
 * a request for help itself; otherwise parse fills a CommandLine, and run picks the function that
 * does the work and words its report. A wrong command line leaves parse as a UsageError before any
 * file is touched and ends in status 2 with the usage text. A failure during the work arrives as
 * an exception and ends in status 1. Reports go to out and error messages to err, so a dump can be
 * redirected without them.
 */
#include "tools/pdxtool/pdxtool_cli.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/errors.h"
#include "common/files.h"
#include "paradox/table_facts.h"
#include "paradox/storage.h"
#include "tools/pdxtool/demo_office.h"
#include "tools/pdxtool/office_check.h"

namespace tessaro::tools {

namespace {

// Printed after each usage error and at the head of the help. The upper limit of 400 is written
// out here while parse_factor takes it from demo::kMaxDemoFactor, so the two must be changed
// together.
constexpr std::string_view kUsage =
    "usage: pdxtool info FILE [--password P]...\n"
    "       pdxtool dump FILE [--password P]...\n"
    "       pdxtool check FILE [--password P]...\n"
    "       pdxtool check --office FOLDER [--password P]...\n"
    "       pdxtool repair FILE [--password P]...\n"
    "       pdxtool demo DIR [--scale small|large | --factor N] [--year YYYY]\n"
    "         (--factor N: the small office with N times its records, 1 <= N <= 400)\n";

// Printed on request for help, not after errors. The tests search it for whole phrases, one of
// them across a line break with its indent, so rewrapping the text can fail them.
constexpr std::string_view kHelp =
    "\n"
    "info    the table's header, fields, key and indexes.\n"
    "dump    the records as CSV: UTF-8, LF line ends, a line of the field names, then one line per\n"
    "        record in the order of the table's blocks. NULL is an empty field. Paradox keeps no empty\n"
    "        text apart from NULL (a text emptied is stored as NULL), so the two are one: both are an\n"
    "        empty field, which in a table of one column is written \"\" (an empty line would be no row\n"
    "        to a CSV reader).\n"
    "check   reads every part of the table (its blocks, their links and counts, the key order, the\n"
    "        .PX, the secondary indexes, the memos in the .MB) and names each fault it finds; for a\n"
    "        damaged table also how many records can still be read, each record and memo that cannot,\n"
    "        and what to do. Exit status 0 when the table is whole, 1 when it is not.\n"
    "        With --office, FOLDER is an office's data folder: each of its tables (and those of its\n"
    "        year folders) is checked, and so are their fields: a field the web module reads that a\n"
    "        table lacks (missing, or renamed) is named. Exit status 0 when all are whole.\n"
    "repair  rebuilds a damaged table from the records that can be read (those check counts) with\n"
    "        its .PX, secondary indexes and .MB, under the table's lock. The original files are first\n"
    "        copied into a folder beside the table (NAME.backup-DATE-TIME); the report names what was\n"
    "        set right and each record and memo that could not be kept. A whole table is left alone.\n"
    "        Stop the web server and the desktop application first. A table whose header cannot be\n"
    "        read cannot be repaired. Exit status 0 when the table is whole or was repaired.\n"
    "demo    writes the demo office into DIR.\n"
    "\n"
    "More on check and repair: docs/table-repair.md.\n";

// One structure serves all commands; a member whose option was not given keeps the default shown
// here.
struct CommandLine {
  std::string command;
  std::string target;  // FILE or DIR
  std::vector<std::string> passwords;
  demo::DemoScale scale = demo::DemoScale::Small;
  // Optional, so that parse can tell a given factor from none: --factor 1 with --scale large is
  // refused too, although 1 is what run_demo uses by default.
  std::optional<int> factor;
  // Stays 0 without --year and goes to the demo builder like that; the year really used is read
  // back from the built office.
  int year = 0;
  bool office = false;  // check: the target is an office's data folder
};

// Not derived from std::exception, so the handlers around run would not catch it: throw it from
// parse, whose call has a handler for it.
struct UsageError {
  std::string message;
};

// Accepts 1000 to 9999. The length test bounds the number, and "0999" fails at the end although it
// has four digits.
std::optional<int> parse_year(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  int year = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    year = year * 10 + (c - '0');
  }
  return year >= 1000 ? std::optional(year) : std::nullopt;
}

std::optional<int> parse_factor(std::string_view text) {
  // At most three characters keep the value below 1000, so the sum cannot overflow before the
  // range is tested. "040" is read as 40, while "0400" is refused for its length.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int factor = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    factor = factor * 10 + (c - '0');
  }
  return factor >= 1 && factor <= demo::kMaxDemoFactor ? std::optional(factor) : std::nullopt;
}

// Options may stand before or after the one positional argument; "--name value" or "--name=value".
CommandLine parse(std::span<const std::string> args) {
  if (args.empty()) throw UsageError{"no command"};
  CommandLine line;
  line.command = args[0];
  const bool is_demo = line.command == "demo";
  // The command is settled before the options, because it decides which of them are allowed and
  // whether messages speak of a file or a folder.
  if (!is_demo && line.command != "info" && line.command != "dump" && line.command != "check" &&
      line.command != "repair")
    throw UsageError{"unknown command '" + line.command + "'"};
  bool have_target = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Values of options never come here, since the code below consumes them together with their
    // option. An argument with a single dash counts as the file or folder name.
    if (!arg.starts_with("--")) {
      if (have_target) throw UsageError{"more than one " + std::string(is_demo ? "folder" : "file")};
      line.target = args[i];
      have_target = !line.target.empty();
      if (!have_target) throw UsageError{"empty " + std::string(is_demo ? "folder" : "file") + " name"};
      continue;
    }
    std::string name(arg.substr(2));
    // A flag without a value, so it must be dealt with before the value is fetched; otherwise it
    // would swallow FOLDER. With another command it falls through and is refused.
    if (name == "office" && line.command == "check") {
      line.office = true;
      continue;
    }
    std::string value;
    // Splits at the first '=', so a value may contain more of them: --password=a=b gives the
    // password a=b. The value is copied out before resize cuts it off the name.
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else {
      if (i + 1 >= args.size()) throw UsageError{"--" + name + " needs a value"};
      // Takes the next argument whatever it looks like, so a password may begin with "--". Moving
      // i on keeps the loop from reading the value as the target.
      value = args[++i];
    }
    if (name == "password" && !is_demo) {
      line.passwords.push_back(value);
    } else if (name == "scale" && is_demo) {
      if (value == "small") line.scale = demo::DemoScale::Small;
      else if (value == "large") line.scale = demo::DemoScale::Large;
      else throw UsageError{"--scale is small or large, not '" + value + "'"};
    } else if (name == "factor" && is_demo) {
      line.factor = parse_factor(value);
      if (!line.factor)
        throw UsageError{"--factor is a whole number from 1 to " + std::to_string(demo::kMaxDemoFactor) + ", not '" +
                         value + "'"};
    } else if (name == "year" && is_demo) {
      const auto year = parse_year(value);
      if (!year) throw UsageError{"--year needs four digits, not '" + value + "'"};
      line.year = *year;
    } else {
      throw UsageError{"unknown option --" + name + " for " + line.command};
    }
  }
  if (!have_target) throw UsageError{"missing " + std::string(is_demo ? "folder" : "file")};
  // Has to wait until the loop is done, as the two options may come in either order. --factor
  // together with --scale small is accepted.
  if (line.factor && line.scale == demo::DemoScale::Large)
    throw UsageError{"--factor grows the small office; it does not go with --scale large"};
  return line;
}

// Builds the whole office in memory first and then writes it, so the numbers reported below are
// taken from the built office and not read back from the files.
int run_demo(const CommandLine& line, std::ostream& out, std::ostream& err) {
  demo::DemoOptions options;
  options.scale = line.scale;
  options.factor = line.factor.value_or(1);
  options.today = date_part(current_date_time());
  options.year = line.year;
  const demo::DemoOffice office = demo::build_demo_office(options);
  const auto storage = paradox::make_paradox_storage();
  const std::filesystem::path dir(line.target);
  demo::write_demo_office(office, *storage, dir);

  // Derived from the date already given to the builder rather than from a second look at the
  // clock, so both agree even at the turn of a year.
  const int this_year = civil_date(options.today).year;
  out << "demo office in " << demo::data_folder_text(dir) << "\n"
      << "  Mitarb.db     " << office.employees.size() << " employees (log in as " << demo::kDemoUser << " / "
      << demo::kDemoPassword << ")\n"
      << "  Adressen.db   " << office.addresses.size() << " addresses\n"
      << "  Termin.db     " << office.appointments.size() << " appointments\n"
      << "  post.db       " << office.documents.size() << " documents, files in post/\n"
      << "  Webline.db    " << office.journal.size() << " journal rows\n"
      << "  " << office.year << "/vertrags.db " << office.contracts.size() << " contracts\n"
      << "  " << office.year << "/gesell.db   " << office.companies.size() << " lines of business\n"
      << "set DATEN=" << demo::data_folder_text(dir) << " in the [Tessaro] section of the settings file\n";
  // A note, not an error: the office has been written and the status stays 0. With today in 2026,
  // the year 2027 passes silently, while 2028 and 1999 get the note.
  if (office.year > this_year + 1 || office.year < 2000)
    err << "note: the module looks for year folders from " << this_year + 1 << " down to 2000; it will not find "
        << office.year << "\n";
  return kExitOk;
}

void print_list(const std::vector<std::string>& lines, std::ostream& out) {
  for (const std::string& line : lines) out << "  - " << line << "\n";
}

// Prints the faults first, then what can be read and what is lost, then the advice. The middle
// part is left out when there is nothing to tell: no record readable, none lost and no salvage
// notes.
void print_check(const paradox::CheckReport& report, std::ostream& out) {
  for (const std::string& problem : report.problems) out << problem << "\n";
  if (!report.salvage.empty() || !report.lost.empty() || report.readable_records > 0) {
    out << "\nReadable: " << report.readable_records << " record" << (report.readable_records == 1 ? "" : "s")
        << (report.lost.empty() ? ", nothing lost" : "; lost:") << "\n";
    print_list(report.lost, out);
    if (!report.salvage.empty()) {
      out << "How they were found:\n";
      print_list(report.salvage, out);
    }
  }
  for (const std::string& advice : report.advice) out << "\nWhat to do: " << advice << "\n";
}

// The status tells whether the table is whole now, not whether everything survived: a repair that
// lost records still returns kExitOk if the new table passes its check, and the losses stand in
// the report.
int run_repair(const std::filesystem::path& file, const std::vector<std::string>& passwords, std::ostream& out) {
  const paradox::RepairReport report = paradox::repair_table(file, passwords);
  if (!report.repaired) {
    for (const std::string& fixed : report.fixed) out << fixed << "\n";
    out << file.string() << ": consistent, nothing to repair\n";
    return kExitOk;
  }
  out << file.string() << ": repaired\n"
      << "The original files are kept in " << report.backup.string() << "\n"
      << "Set right:\n";
  print_list(report.fixed, out);
  out << "Records kept: " << report.records_kept << "\n";
  if (report.lost.empty()) {
    out << "Nothing was lost.\n";
  } else {
    out << "Not kept (" << report.lost.size() << "):\n";
    print_list(report.lost, out);
  }
  // The verdict comes from a check of the rebuilt table, held in report.after, and not from the
  // fact that repair_table returned.
  if (report.after.ok) {
    out << "The repaired table passes pdxtool check.\n";
    return kExitOk;
  }
  out << "The repaired table still does not pass pdxtool check:\n";
  print_list(report.after.problems, out);
  return kExitFailed;
}

int run(const CommandLine& line, std::ostream& out, std::ostream& err) {
  // Comes before the name is resolved: DIR is used as typed, since it may be a folder yet to be
  // made.
  if (line.command == "demo") return run_demo(line, out, err);
  // Paradox files are often upper case: the name resolves without regard to case.
  const std::filesystem::path file = resolve_nocase(line.target).value_or(std::filesystem::path(line.target));
  if (line.command == "info") {
    paradox::print_info(file, out, line.passwords);
    return kExitOk;
  }
  if (line.command == "dump") {
    paradox::dump_csv(file, out, line.passwords, *paradox::posix_file_system(), err);
    return kExitOk;
  }
  if (line.command == "repair") return run_repair(file, line.passwords, out);
  // What is left here is check, as parse lets no other command through.
  if (line.office) return check_office(file, line.passwords, out) ? kExitOk : kExitFailed;
  const paradox::CheckReport report = paradox::check_table(file, line.passwords);
  if (report.ok) {
    out << file.string() << ": consistent\n";
    return kExitOk;
  }
  print_check(report, out);
  // Makes sure that a failed check prints a verdict even if the report lists no problem.
  if (report.problems.empty()) out << file.string() << ": inconsistent\n";
  return kExitFailed;
}

}  // namespace

// Has two try blocks because the faults differ in status: parse's errors give kExitUsage with the
// usage text, those of run give kExitFailed without it.
int run_pdxtool(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  // Help must be the sole argument. "dump --help" goes to parse, which takes --help for an option
  // that lacks its value.
  if (args.size() == 1 && (args[0] == "help" || args[0] == "--help" || args[0] == "-h")) {
    out << kUsage << kHelp;
    return kExitOk;
  }
  CommandLine line;
  try {
    line = parse(args);
  } catch (const UsageError& e) {
    err << "pdxtool: " << e.message << "\n" << kUsage;
    return kExitUsage;
  }
  try {
    return run(line, out, err);
  } catch (const Error& e) {
    // A dump may already have written records; flushing them first keeps the message behind them
    // when both streams end up on one terminal.
    out.flush();
    err << "pdxtool: " << e.class_name() << ": " << e.what() << "\n";
  } catch (const std::exception& e) {
    out.flush();
    err << "pdxtool: " << e.what() << "\n";
  }
  // Reached from both handlers above; a run that ends without an exception has returned its own
  // status.
  return kExitFailed;
}

}  // namespace tessaro::tools
