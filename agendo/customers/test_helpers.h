#pragma once
// Small helpers shared by the customer tests: reading numbers and cells back out of the HTML.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::agendo::customers::test {

// The values of the "Kunde" buttons, in page order: the address numbers the table shows.
inline std::vector<int> shown_numbers(std::string_view html) {
  constexpr std::string_view kButton = "name=\"Kunde\" value=\"";
  std::vector<int> numbers;
  for (std::size_t at = html.find(kButton); at != std::string_view::npos; at = html.find(kButton, at + 1))
    numbers.push_back(std::stoi(std::string(html.substr(at + kButton.size()))));
  return numbers;
}

// The cells of one row, each from its "<td>" to just before the next one (or the row's end).
inline std::vector<std::string> cells_of(std::string_view row) {
  std::vector<std::string> cells;
  std::size_t at = row.find("<td>");
  while (at != std::string_view::npos) {
    const std::size_t next = row.find("<td>", at + 1);
    std::string_view cell = row.substr(at, next == std::string_view::npos ? row.size() - at : next - at);
    if (cell.ends_with("</tr>")) cell.remove_suffix(5);
    cells.emplace_back(cell);
    at = next;
  }
  return cells;
}

inline std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace tessaro::agendo::customers::test
