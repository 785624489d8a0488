#pragma once
// The small demo office (tools/pdxtool/demo_office.h) on a simulated disk (paradox/io/
// simulated_disk.h), and what the durability tests ask of it: the state of every table (its
// pdxtool dump, which first recovers a journal left hot, as every opener does), pdxtool's check of
// every table, and the comparison of their files.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "paradox/io/simulated_disk.h"

namespace tessaro::durability_test {

using paradox::SimulatedDisk;

// The data folder and the year folder of the contract tables on the simulated disk.
inline const std::filesystem::path kDataFolder = "/office";
constexpr int kYear = 2026;
std::filesystem::path year_folder();
// Every table of the office: its .DB path on the simulated disk.
std::vector<std::filesystem::path> office_tables();

// A disk holding the small demo office (made once per process, then copied).
std::shared_ptr<SimulatedDisk> office_disk();

// Table path -> its dump (header line and records) after recovery.
using OfficeState = std::map<std::string, std::string>;
OfficeState read_state(SimulatedDisk& disk, const std::vector<std::filesystem::path>& tables);
// pdxtool check of each table: "TABLE: problem" for each problem; empty when all pass.
std::vector<std::string> check_all(SimulatedDisk& disk, const std::vector<std::filesystem::path>& tables);

// "" when equal, else the first table that differs and its first differing line.
std::string difference(const OfficeState& got, const OfficeState& want);

// Opens every table through a new storage (a new process), which recovers a journal left hot.
// The error of a table that does not open; "" when all do.
std::string open_all(const std::shared_ptr<SimulatedDisk>& disk, const std::vector<std::filesystem::path>& tables);
// The tables' files (the .DB and its companions; not our lock files and journals) hold the same
// bytes on both disks, but for the time of the last change in the headers.
bool same_files(const SimulatedDisk& a, const SimulatedDisk& b, const std::vector<std::filesystem::path>& tables);

}  // namespace tessaro::durability_test
