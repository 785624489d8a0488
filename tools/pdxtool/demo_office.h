#pragma once
// The demo office: the seven tables of an insurance broker's office with German sample data
// (employees, addresses and customers, appointments, filed documents with their files, contracts,
// companies and lines of business, the change journal), built the same way from the same seed.
//
// Folders, for a data folder `dir` as the module sees it with "DATEN" = dir + "/":
//   dir/Mitarb.db, Adressen.db, Termin.db, post.db, Webline.db
//   dir/<year>/vertrags.db, gesell.db      (the year folder the module's search finds)
//   dir/post/<document files>              (named by office::document_file_name)
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "paradox/storage.h"
#include "paradox/values.h"

namespace tessaro::demo {

enum class DemoScale { Small, Large };

struct DemoOptions {
  DemoScale scale = DemoScale::Small;
  DateTime today;  // the demo employee's appointments cluster around this day (a whole day)
  int year = 0;    // the contract tables' year folder; 0 = the year of `today`
  std::uint64_t seed = 20261214;
  // The small office grown: `factor` times its employees, addresses, customers, appointments,
  // documents and contracts, made the same way (the demo employee keeps the small office's 300
  // appointments, the others share the rest; the companies and the journal stay as they are, as
  // in the large office). 1 is the small office itself. Only with DemoScale::Small.
  int factor = 1;
};

inline constexpr int kMaxDemoFactor = 400;  // address numbers stay within the 5 digits of file names

// How many records of each kind a scale has.
struct DemoFigures {
  int employees = 0;
  int addresses = 0;
  int customers = 0;  // addresses with a customer number
  int appointments = 0;
  int contracts = 0;
  int documents = 0;
};
DemoFigures demo_figures(DemoScale scale, int factor = 1);

// The demo employee who sees every customer (rights level 3, customers 1 to 99999).
inline constexpr std::int64_t kDemoEmployeeNumber = 1;
inline constexpr std::string_view kDemoUser = "DEMO";
inline constexpr std::string_view kDemoPassword = "GAST";

// One document's file in post/: its name and which of the office's contents it holds (the large
// office shares a few contents between many files to stay small on disk).
struct DemoFile {
  std::string name;
  std::size_t content = 0;  // index into DemoOffice::contents
};

// The records of each table in primary key order, in the field order of the office tables'
// structures (office/office_tables.h).
struct DemoOffice {
  int year = 0;
  std::vector<paradox::Record> employees;     // Mitarb.db
  std::vector<paradox::Record> addresses;     // Adressen.db
  std::vector<paradox::Record> appointments;  // Termin.db
  std::vector<paradox::Record> documents;     // post.db
  std::vector<paradox::Record> contracts;     // vertrags.db
  std::vector<paradox::Record> companies;     // gesell.db
  std::vector<paradox::Record> journal;       // Webline.db
  std::vector<std::string> contents;          // distinct file contents
  std::vector<DemoFile> files;                // one per document, in the order of `documents`
};

DemoOffice build_demo_office(const DemoOptions& options);

// The folder texts the module binds for the data folder `dir`: dir + "/" and dir + "/<year>/".
std::string data_folder_text(const std::filesystem::path& dir);
std::string year_folder_text(const std::filesystem::path& dir, int year);

// Creates dir, its year folder and dir/post/ on disk, writes the seven tables through `storage`
// (replacing tables of the same names) and the document files (replacing files of the same
// names). Throws the storage's errors and std::filesystem::filesystem_error.
void write_demo_office(const DemoOffice& office, paradox::Storage& storage, const std::filesystem::path& dir);

}  // namespace tessaro::demo
