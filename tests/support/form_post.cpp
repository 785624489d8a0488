/*
 * Works out from a page's HTML which fields its first form would send, and encodes them as a post
 * body. The scan walks the form from one "<" to the next, has the attributes of input, select and
 * option tags parsed into maps, and decodes character references on the way. Fields keep the order
 * of the page. The encoder is separate, so a test can change the field list before it is turned
 * into a body.
 */
#include "tests/support/form_post.h"

#include <cctype>
#include <map>

#include "common/text.h"
#include "common/utf8.h"

namespace tessaro_test {

namespace {

std::string lower(std::string_view text) { return tessaro::to_lower_ascii(text); }

// Character references as a browser reads them in attribute values and text.
std::string decoded(std::string_view text) {
  static const std::map<std::string, std::string> kNamed = {{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                                                            {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    // A reference needs its semicolon at most ten characters after the ampersand; otherwise, as in
    // "a & b", the ampersand is plain text.
    if (end == std::string_view::npos || end - i > 10) {
      out += text[i];
      continue;
    }
    const std::string name(text.substr(i + 1, end - i - 1));
    if (!name.empty() && name[0] == '#') {
      const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      // "&#228;" is read as decimal from after the "#", "&#xE4;" as hexadecimal from after the
      // "x"; both append the same character.
      tessaro::append_utf8(out, static_cast<char32_t>(std::stoul(name.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10)));
    } else if (const auto found = kNamed.find(name); found != kNamed.end()) {
      out += found->second;
    } else {
      // For an unknown name only the ampersand is copied, and the scan resumes right behind it, so
      // the name and semicolon follow as ordinary text.
      out += text[i];
      continue;
    }
    // Leaves `i` on the semicolon; the loop's own step moves past it.
    i = end;
  }
  return out;
}

// The attributes of a tag's text (between the tag name and ">"): quoted, unquoted, or bare.
std::map<std::string, std::string> attributes_of(std::string_view tag) {
  std::map<std::string, std::string> attributes;
  std::size_t i = 0;
  // Each round reads one attribute. A bare one such as "checked" is stored with an empty value, so
  // callers must test for presence with count(), not by looking at the value.
  while (i < tag.size()) {
    while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) ++i;
    const std::size_t name_start = i;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=' && tag[i] != '>') ++i;
    const std::string name = lower(tag.substr(name_start, i - name_start));
    if (name.empty()) {
      // A stray "=" or ">" yields no name; stepping over it keeps the loop from standing still.
      ++i;
      continue;
    }
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        const std::size_t end = tag.find(quote, i);
        value = std::string(tag.substr(i, end - i));
        // A quote that is never closed takes the rest of the tag as its value.
        i = end == std::string_view::npos ? tag.size() : end + 1;
      } else {
        const std::size_t start = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '>') ++i;
        value = std::string(tag.substr(start, i - start));
      }
    }
    // emplace keeps the first of two attributes with the same name. Names are lower case by now,
    // so "VALUE" and "value" count as the same.
    attributes.emplace(name, decoded(value));
  }
  return attributes;
}

// The text of the tag starting at `at` ("<input ...>" without "<input" and ">").
std::string_view tag_text(std::string_view page, std::size_t at, std::size_t name_length) {
  // `name_length` includes the "<": 6 for "<input", 7 for "<select" and "<option".
  const std::size_t end = page.find('>', at);
  return page.substr(at + name_length, end - at - name_length);
}

}  // namespace

std::vector<FormField> form_fields(std::string_view page, const FormField& button) {
  const std::size_t form_start = page.find("<form");
  const std::size_t form_end = page.find("</form>", form_start);
  const std::string_view form = page.substr(form_start, form_end - form_start);
  // Tags are searched for in this copy but values are cut from `form`, which keeps their case.
  // Positions are used in both, so the two must stay equal in length.
  const std::string form_lower = lower(form);
  std::vector<FormField> fields;
  std::size_t at = 0;
  while ((at = form_lower.find('<', at)) != std::string::npos) {
    if (form_lower.compare(at, 6, "<input") == 0) {
      auto a = attributes_of(tag_text(form, at, 6));
      const std::string type = a.count("type") ? lower(a["type"]) : "text";
      if (a.count("name") && !a.count("disabled")) {
        if (type == "submit") {
          // a["value"] adds an empty entry when the attribute is missing, so a submit button
          // without a value matches a `button` whose second part is empty.
          if (a["name"] == button.first && a["value"] == button.second) fields.push_back(button);
        } else if (type == "checkbox" || type == "radio") {
          // A ticked box without a value attribute posts "on", as browsers do; an unticked one
          // posts nothing.
          if (a.count("checked")) fields.emplace_back(a["name"], a.count("value") ? a["value"] : "on");
        } else if (type != "reset" && type != "button" && type != "image") {
          // The remaining types, hidden and unknown ones included, post even when their value is
          // missing or empty.
          fields.emplace_back(a["name"], a["value"]);
        }
      }
    } else if (form_lower.compare(at, 7, "<select") == 0) {
      auto a = attributes_of(tag_text(form, at, 7));
      const std::size_t end = form_lower.find("</select>", at);
      std::string first;
      std::string chosen;
      bool any = false;
      bool marked = false;
      std::size_t option = at;
      // `end` keeps the search from running into the options of a later select box.
      while ((option = form_lower.find("<option", option + 1)) != std::string::npos && option < end) {
        auto o = attributes_of(tag_text(form, option, 7));
        const std::size_t text_start = form.find('>', option) + 1;
        const std::size_t text_end = form_lower.find("</option>", text_start);
        // An option without a value attribute posts its text, with references decoded.
        const std::string value = o.count("value") ? o["value"]
                                                   : decoded(form.substr(text_start, text_end - text_start));
        if (!any) first = value;
        any = true;
        if (o.count("selected") && !marked) {
          chosen = value;
          marked = true;
        }
      }
      // A select box without options posts nothing at all.
      if (a.count("name") && any) fields.emplace_back(a["name"], marked ? chosen : first);
    }
    ++at;
  }
  return fields;
}

std::string url_encoded(const std::vector<FormField>& fields) {
  const auto encode = [](std::string_view text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
      // The cast matters: a char above 127 may be negative, which std::isalnum must not be given
      // and which would spoil the table index below.
      const auto byte = static_cast<unsigned char>(c);
      if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '*') out += c;
      else if (c == ' ') out += '+';
      else {
        out += '%';
        // The high four bits come first: byte 0xE4 gives 14 and 4, hence "%E4".
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      }
    }
    return out;
  };
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += encode(name) + "=" + encode(value);
  }
  return body;
}

}  // namespace tessaro_test
