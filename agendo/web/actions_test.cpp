/*
 * Checks the choice of an action through the content that dispatch leaves in the response, and
 * directly through choose_action where no item applies.
 */
#include "agendo/web/actions.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaro::agendo::web {
namespace {

// Each handler writes its own word, so the content tells which item ran. The default sits in the
// middle of the table, so a match after it, such as /root, shows that paths are tried before the
// default.
TEST(Actions, PathPicksTheItem) {
  const PageProducer producer("from producer", [](auto, auto) { return std::string(); });
  auto answer = [](std::string text) {
    return [text](const Request&, Response& response) { response.set_content(text); };
  };
  const std::vector<ActionItem> items = {
      {"Kunden", "/customerlist", false, nullptr, nullptr},
      {"Redirect", "/redirect", false, answer("redirect"), nullptr},
      {"Termin", "/Tessaro", true, answer("main"), nullptr},
      {"root", "/root", false, answer("root"), nullptr},
      {"Page", "/page", false, nullptr, &producer},
      {"dokument", "/dokument", false, nullptr, nullptr},
  };
  struct Case {
    std::string_view path;
    std::string_view content;
  };
  // /customerlist and /dokument match items with nothing to run and so fall to the default; /root/
  // does too, because the whole path must match.
  const Case kCases[] = {
      {"/Tessaro", "main"},      {"/TESSARO", "main"},      {"/tessaro", "main"},       {"", "main"},
      {"/customerlist", "main"}, {"/dokument", "main"},     {"/unknown", "main"},       {"/root", "root"},
      {"/ROOT", "root"},         {"/redirect", "redirect"}, {"/page", "from producer"}, {"/root/", "main"},
  };
  for (const Case& c : kCases) {
    Request request;
    request.path_info = std::string(c.path);
    Response response;
    dispatch(items, request, response);
    EXPECT_EQ(response.content(), c.content) << c.path;
  }
}

// The path matches, but the item has nothing to run and is no default, so the content stays empty.
TEST(Actions, NoDefaultNoAnswer) {
  const std::vector<ActionItem> items = {{"Kunden", "/customerlist", false, nullptr, nullptr}};
  EXPECT_EQ(choose_action(items, "/customerlist"), nullptr);
  Response response;
  dispatch(items, Request{}, response);
  EXPECT_EQ(response.content(), "");
}

}  // namespace
}  // namespace tessaro::agendo::web
