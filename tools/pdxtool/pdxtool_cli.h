#pragma once
// The pdxtool command line:
//   pdxtool info FILE [--password P]...    header facts, fields, key and indexes of a table
//   pdxtool dump FILE [--password P]...    the records as CSV (UTF-8, LF, header line)
//   pdxtool check FILE [--password P]...   consistency of the table and its index and memo files
//   pdxtool check --office FOLDER [--password P]...   every table of an office and the fields it needs
//   pdxtool repair FILE [--password P]...  rebuilds a damaged table, the original files kept beside
//   pdxtool demo DIR [--scale small|large] [--year YYYY]   writes the demo office into DIR
// Exit status: 0 done (check: consistent; repair: consistent or repaired), 1 the table is broken
// or the command failed, 2 the command line is wrong.
#include <ostream>
#include <span>
#include <string>

namespace tessaro::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// `args` are the arguments after the program name.
int run_pdxtool(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tessaro::tools
