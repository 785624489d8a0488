#pragma once
// What a browser posts for a form of a page: its inputs, check boxes and select boxes as the HTML
// marks them (a select box without a marked option posts its first option), URL-encoded.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro_test {

using FormField = std::pair<std::string, std::string>;

// The fields the first form of `page` posts when the submit button `button` (its name and value)
// is pressed; no other submit button is sent.
std::vector<FormField> form_fields(std::string_view page, const FormField& button);
std::string url_encoded(const std::vector<FormField>& fields);

}  // namespace tessaro_test
