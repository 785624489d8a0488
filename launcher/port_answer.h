#pragma once
// The answer of the port box read as an integer (decimal, optional sign, blanks around it
// ignored). Any integer is taken as it is: 0 and numbers above 65535 too.
#include <QString>

#include <optional>

namespace launcher {

// nullopt when the answer is no integer (letters, empty, out of int range).
std::optional<int> parse_port_answer(const QString& answer);

}  // namespace launcher
