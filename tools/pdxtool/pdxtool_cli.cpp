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

namespace tessaro::tools {

namespace {

constexpr std::string_view kUsage =
    "usage: pdxtool info FILE [--password P]...\n"
    "       pdxtool dump FILE [--password P]...\n"
    "       pdxtool check FILE [--password P]...\n"
    "       pdxtool demo DIR [--scale small|large | --factor N] [--year YYYY]\n"
    "         (--factor N: the small office with N times its records, 1 <= N <= 400)\n";

struct CommandLine {
  std::string command;
  std::string target;  // FILE or DIR
  std::vector<std::string> passwords;
  demo::DemoScale scale = demo::DemoScale::Small;
  std::optional<int> factor;
  int year = 0;
};

struct UsageError {
  std::string message;
};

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
  if (!is_demo && line.command != "info" && line.command != "dump" && line.command != "check")
    throw UsageError{"unknown command '" + line.command + "'"};
  bool have_target = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      if (have_target) throw UsageError{"more than one " + std::string(is_demo ? "folder" : "file")};
      line.target = args[i];
      have_target = !line.target.empty();
      if (!have_target) throw UsageError{"empty " + std::string(is_demo ? "folder" : "file") + " name"};
      continue;
    }
    std::string name(arg.substr(2));
    std::string value;
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else {
      if (i + 1 >= args.size()) throw UsageError{"--" + name + " needs a value"};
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
  if (line.factor && line.scale == demo::DemoScale::Large)
    throw UsageError{"--factor grows the small office; it does not go with --scale large"};
  return line;
}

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
  if (office.year > this_year + 1 || office.year < 2000)
    err << "note: the module looks for year folders from " << this_year + 1
        << " down to 2000; it will not find " << office.year << "\n";
  return kExitOk;
}

int run(const CommandLine& line, std::ostream& out, std::ostream& err) {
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
  const paradox::CheckReport report = paradox::check_table(file, line.passwords);
  if (report.ok) {
    out << file.string() << ": consistent\n";
    return kExitOk;
  }
  for (const std::string& problem : report.problems) out << problem << "\n";
  if (report.problems.empty()) out << file.string() << ": inconsistent\n";
  return kExitFailed;
}

}  // namespace

int run_pdxtool(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "help" || args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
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
    out.flush();
    err << "pdxtool: " << e.class_name() << ": " << e.what() << "\n";
  } catch (const std::exception& e) {
    out.flush();
    err << "pdxtool: " << e.what() << "\n";
  }
  return kExitFailed;
}

}  // namespace tessaro::tools
