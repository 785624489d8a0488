#pragma once
// Escaping of values that go into a page: whatever a table or a request holds can never add
// markup or script to it.
#include <string>
#include <string_view>

namespace tessaro::agendo {

// Text between tags: & < > " ' escaped.
std::string escape_html(std::string_view text);
// The same, appended to `out` (for pages built from many values).
void append_escaped_html(std::string& out, std::string_view text);
// Value of a quoted attribute (value="..."): & < > " ' escaped, nothing else, so that what the
// browser posts back is the text itself.
std::string escape_attribute(std::string_view text);
void append_escaped_attribute(std::string& out, std::string_view text);
// Value of an unquoted attribute: the same escapes, plus blanks, =, ` and control characters as
// character references, so that the value cannot be broken out of.
std::string escape_unquoted_attribute(std::string_view text);
void append_escaped_unquoted_attribute(std::string& out, std::string_view text);
// True when the URL may become a link target: its scheme (compared without regard to case) is
// one of the given ones (for example "http", "https", "ftp" or "mailto").
bool has_safe_scheme(std::string_view url, std::initializer_list<std::string_view> schemes);

}  // namespace tessaro::agendo
