#pragma once
// Pages made from a template by replacing its tags. A tag runs from "<#" to the next ">": the
// tag's name first, then optional parameters after a blank. Text outside tags is copied as it is.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro::agendo::web {

// Returns the replacement of one tag (the name as written, case kept; the parameters text,
// trimmed). An empty replacement makes the tag disappear.
using TagHandler = std::function<std::string(std::string_view name, std::string_view params)>;

// The template with every tag replaced, tags handled in the order they stand. A "<#" without
// a closing ">" is copied unchanged with the rest of the text.
std::string fill_template(std::string_view text, const TagHandler& handler);

// A producer: a built-in template, or a template file once one is set (the file replaces the
// built-in text), and the tag handler that fills it.
class PageProducer {
 public:
  PageProducer(std::string builtin_template, TagHandler handler);

  // The file is read when the page is filled. "\" and "/" both separate folders; names resolve
  // without regard to case.
  void set_template_file(std::string file_name) { template_file_ = std::move(file_name); }
  const std::optional<std::string>& template_file() const { return template_file_; }
  const std::string& builtin_template() const { return builtin_template_; }

  // The filled page. A template file that cannot be read: FileError.
  std::string content() const;

 private:
  std::string builtin_template_;
  TagHandler handler_;
  std::optional<std::string> template_file_;
};

}  // namespace tessaro::agendo::web
