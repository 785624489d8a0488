/*
 * Checks how read_cgi_request turns a map of CGI variables and a body stream into a Request, or
 * refuses them with a BadRequest status. The variables are built by hand and the body is a string
 * stream, so neither the process environment nor standard input takes part. Most cases start from
 * post() and vary the announced length, the content type or the bytes.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "agendo/web/request.h"
#include "agendo/web/request_errors.h"

namespace tessaro::agendo::web {
namespace {

// The length is text, so that a case can announce a number that is malformed or does not match its
// body.
CgiVariables post(std::string length, std::string type = "application/x-www-form-urlencoded") {
  return {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::move(length)}, {"CONTENT_TYPE", std::move(type)}};
}

TEST(CgiRequest, ReadsVariablesAndBody) {
  CgiVariables variables = post("24");
  variables["SCRIPT_NAME"] = "/scripts/agendo.exe";
  variables["PATH_INFO"] = "/tessaro";
  variables["REMOTE_ADDR"] = "127.0.0.1";
  variables["REMOTE_HOST"] = "localhost";
  variables["HTTP_FROM"] = "a@b.example";
  // Same field name as in the body, so a query wrongly merged into the fields could show up in the
  // lookup below.
  variables["QUERY_STRING"] = "Benutzer=query";
  variables["SERVER_NAME"] = "tessaro.example";
  variables["SERVER_PORT"] = "8443";
  variables["HTTPS"] = "on";
  // "Benutzer=meier" is 14 bytes, "&" one and "Anfrage=K" nine: the announced 24 end right after
  // the K.
  std::istringstream body("Benutzer=meier&Anfrage=KEXTRA BYTES");
  const Request request = read_cgi_request(variables, body);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.script_name, "/scripts/agendo.exe");
  EXPECT_EQ(request.path_info, "/tessaro");
  EXPECT_EQ(request.remote_addr, "127.0.0.1");
  EXPECT_EQ(request.remote_host, "localhost");
  EXPECT_EQ(request.from, "a@b.example");
  EXPECT_EQ(request.fields.value("Benutzer"), "meier");
  EXPECT_EQ(request.fields.value("Anfrage"), "K");  // exactly CONTENT_LENGTH bytes
  // The query is kept as sent (only the calendar feed reads it), never taken as fields.
  EXPECT_EQ(request.query, "Benutzer=query");
  EXPECT_EQ(request.server_name, "tessaro.example");
  EXPECT_EQ(request.server_port, "8443");
  EXPECT_TRUE(request.https);
}

TEST(CgiRequest, NoBodyAndNoQueryFields) {
  // Without CONTENT_LENGTH the length counts as 0 and the reader returns before it touches this
  // stream.
  std::istringstream body("Benutzer=ignored");
  const Request request = read_cgi_request({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "Benutzer=x"}}, body);
  EXPECT_TRUE(request.fields.all().empty());
  EXPECT_EQ(request.path_info, "");
  EXPECT_EQ(request.remote_host, "");
}

TEST(CgiRequest, OtherContentTypesGiveNoFields) {
  std::istringstream body("a=1");
  // The three bytes are still read, but the type is not a form's, so they are never decoded.
  EXPECT_TRUE(read_cgi_request(post("3", "multipart/form-data; boundary=x"), body).fields.all().empty());
  std::istringstream body2("a=1");
  // The type is compared without its parameters (from the ";" on) and without regard to case.
  EXPECT_EQ(read_cgi_request(post("3", "Application/X-WWW-Form-Urlencoded; charset=UTF-8"), body2).fields.value("a"),
            "1");
  // An empty content type is taken as a form.
  std::istringstream body3("a=1");
  EXPECT_EQ(read_cgi_request(post("3", ""), body3).fields.value("a"), "1");
}

TEST(CgiRequest, RefusedBodies) {
  struct Case {
    std::string length;
    std::string body;
    int status;
  };
  const std::string big(kMaxBodyBytes + 1, 'a');
  // "-1" fails at the minus sign, which is no digit. The 23 nines stop being added up once the
  // value passes the limit, so they give 413 and not an overflowed small number. "a=%" has the
  // right length and is refused only by the form decoder.
  const Case kCases[] = {
      {"abc", "", 400},   {"-1", "", 400}, {"1048577", big, 413}, {"99999999999999999999999", "", 413},
      {"10", "a=1", 400},  // shorter than announced
      {"3", "a=%", 400},
  };
  for (const Case& c : kCases) {
    std::istringstream body(c.body);
    try {
      read_cgi_request(post(c.length), body);
      ADD_FAILURE() << "accepted length " << c.length;
    } catch (const BadRequest& refused) {
      EXPECT_EQ(refused.status(), c.status) << c.length;
    }
    // An oversize body is read to its end before the answer, so that the web server can
    // deliver it.
    if (c.status == 413) {
      // The drain reads blocks of 64 KiB until one comes up short, which sets eof; with the empty
      // body that is the very first read.
      EXPECT_TRUE(body.eof()) << c.length;
    }
  }
}

// Bytes that are not UTF-8 become U+FFFD before anything else sees them.
TEST(CgiRequest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // Each stray byte is tried in a different place: %FF before a value, %C3 as a lead byte with
  // nothing after it, %E4 in a field name. The valid pair %C3%BC must survive as one letter.
  const std::string sent = "Benutzer=%FFmeier%C3&Name=M%C3%BCller&%E4x=1";
  std::istringstream body(sent);
  CgiVariables variables = post(std::to_string(sent.size()));
  // Variables are not percent-decoded, so the raw bytes stand here directly; they are repaired as
  // the request is filled.
  variables["REMOTE_HOST"] = "host\xFF";
  variables["HTTP_FROM"] = "a\xC0\xAF@b";
  const Request request = read_cgi_request(variables, body);
  EXPECT_EQ(request.fields.value("Benutzer"), "\xEF\xBF\xBDmeier\xEF\xBF\xBD");
  EXPECT_EQ(request.fields.value("Name"), "Müller");
  EXPECT_EQ(request.fields.value("\xEF\xBF\xBDx"), "1");
  EXPECT_EQ(request.remote_host, "host\xEF\xBF\xBD");
  EXPECT_EQ(request.from, "a\xEF\xBF\xBD\xEF\xBF\xBD@b");
}

TEST(CgiRequest, BodyOfExactlyTheLimitIsRead) {
  // "a=" takes two bytes, so the text is exactly kMaxBodyBytes long; only a length above that is
  // refused.
  std::string text = "a=" + std::string(kMaxBodyBytes - 2, 'x');
  std::istringstream body(text);
  const Request request = read_cgi_request(post(std::to_string(kMaxBodyBytes)), body);
  EXPECT_EQ(request.fields.value("a").size(), kMaxBodyBytes - 2);
}

}  // namespace
}  // namespace tessaro::agendo::web
