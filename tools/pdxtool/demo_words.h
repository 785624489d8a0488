#pragma once
// The German sample vocabulary of the demo office: names, streets, towns with their postcodes and
// area codes, firms, appointment texts, document subjects, and the insurance catalogue (companies,
// lines of business and the labels of their risk values). Every text fits code page 1252.
#include <array>
#include <span>
#include <string_view>

namespace tessaro::demo {

struct Town {
  std::string_view land;  // "D", "CH", "A"
  std::string_view plz;
  std::string_view stadt;
  std::string_view vorwahl;
};

std::span<const std::string_view> surnames();
std::span<const std::string_view> male_first_names();
std::span<const std::string_view> female_first_names();
std::span<const std::string_view> streets();
std::span<const Town> towns();
std::span<const std::string_view> firm_kinds();       // "Bäckerei", "Autohaus" ... + a surname
std::span<const std::string_view> firm_suffixes();    // "", "GmbH", "KG", "e.K." ...
std::span<const std::string_view> mail_domains();     // "web.de" ...
std::span<const std::string_view> mobile_prefixes();  // "0151" ...
std::span<const std::string_view> appointment_texts();
std::span<const std::string_view> document_subjects();
std::span<const std::string_view> address_remarks();
std::span<const std::string_view> letter_sentences();

// A line of business with the labels of its fifteen risk values ("" = the value is not used).
struct Line {
  int sparte;
  std::string_view name;
  std::string_view scheinnr_prefix;
  std::array<std::string_view, 15> labels;
};

struct Company {
  int gesell;
  std::string_view name;
  std::span<const int> sparten;  // lines offered, ascending
};

std::span<const Line> lines();
std::span<const Company> companies();
const Line& line_of(int sparte);

}  // namespace tessaro::demo
