/*
 * Checks the naming rule against a table of numbers, Arts and expected names.
 */
#include "office/document_files.h"

#include <gtest/gtest.h>

namespace tessaro::office {
namespace {

TEST(DocumentFileName, PadsNumbersAndTurnsBlanksIntoUnderscores) {
  struct Case {
    std::int64_t address;
    std::int64_t document;
    const char* art;
    const char* name;
  };
  // Covers numbers that fill their width, exceed it (1000 takes four characters), or are negative,
  // and an Art that is empty or contains a blank; its case is kept.
  constexpr Case kCases[] = {
      {42, 7, "PDF", "___42__7.PDF"},       {42, 999, "PDF", "___42999.PDF"},      {42, 1000, "PDF", "___421000.PDF"},
      {42, 12345, "PDF", "___4212345.PDF"}, {12345, 1234, "doc", "123451234.doc"}, {123456, 1, "txt", "123456__1.txt"},
      {1, 1, "TXT", "____1__1.TXT"},        {1, 2, "P F", "____1__2.P_F"},         {42, 7, "", "___42__7."},
      {-1, 3, "PDF", "___-1__3.PDF"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(document_file_name(c.address, c.document, c.art), c.name) << c.address << "/" << c.document;
}

}  // namespace
}  // namespace tessaro::office
