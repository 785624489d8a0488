/*
 * Joins the padded numbers and the Art first and replaces blanks afterwards, so padding and blanks
 * within the Art are treated alike.
 */
#include "office/document_files.h"

#include <algorithm>

namespace tessaro::office {

namespace {

std::string right_aligned(std::int64_t number, std::size_t width) {
  std::string digits = std::to_string(number);
  // A minus sign takes up width too: -1 in 5 characters gets three blanks.
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

}  // namespace

std::string document_file_name(std::int64_t address_number, std::int64_t document_number, std::string_view art) {
  std::string name = right_aligned(address_number, 5) + right_aligned(document_number, 3) + "." + std::string(art);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

}  // namespace tessaro::office
