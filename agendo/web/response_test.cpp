/*
 * Checks answers as the text they are written as, byte for byte where the order of the header
 * fields matters. A test builds a Response with its setters or with error_response, then passes it
 * to written, which collects the output in memory. The error tests follow one message into two
 * places with different rules: the status line, where it is cleaned and cut, and the page, where
 * it stays whole but escaped.
 */
#include "agendo/web/response.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/errors.h"
#include "agendo/web/request_errors.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::agendo::web {
namespace {

// Uses the overload without a descriptor, so the bytes of a content file end up in the returned
// string too.
std::string written(const Response& response) {
  std::ostringstream out;
  write_cgi_response(response, out);
  return out.str();
}

TEST(Response, DefaultsToAnUtf8PageWithItsLength) {
  Response response;
  response.set_content("<p>ä</p>");
  // The length counts bytes, not characters: 3 for the opening tag, 2 for ä in UTF-8 and 4 for the
  // closing tag make 9.
  EXPECT_EQ(written(response),
            "Status: 200 OK\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 9\r\n"
            "\r\n"
            "<p>ä</p>");
}

TEST(Response, HeadersTitleAndContentType) {
  Response response;
  response.set_content_type("application/pdf");
  response.set_title("___42__7.PDF");
  response.add_header("Content-Disposition", "inline; filename=\"___42__7.PDF\"");
  response.add_header("Cache-Control", "\"public, must-revalidate\"");
  response.set_content("%PDF");
  // The title follows the length, and the added fields come last, in the order they were added.
  EXPECT_EQ(written(response),
            "Status: 200 OK\r\n"
            "Content-Type: application/pdf\r\n"
            "Content-Length: 4\r\n"
            "Title: ___42__7.PDF\r\n"
            "Content-Disposition: inline; filename=\"___42__7.PDF\"\r\n"
            "Cache-Control: \"public, must-revalidate\"\r\n"
            "\r\n"
            "%PDF");
  EXPECT_EQ(response.header("content-disposition"), "inline; filename=\"___42__7.PDF\"");
}

TEST(Response, HeaderValuesCannotAddHeaderFields) {
  Response response;
  response.set_title("a\r\nSet-Cookie: x=1");
  response.add_header("X-Name\n", "v\rw\x01");
  const std::string text = written(response);
  // CR and LF each become a blank here, hence the two blanks after the a; status_reason drops them
  // instead.
  EXPECT_NE(text.find("Title: a  Set-Cookie: x=1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("X-Name : v w \r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nSet-Cookie"), std::string::npos);
}

TEST(Response, RedirectSendsLocationAndAShortPage) {
  Response response;
  response.redirect("https://maker.example/?a=1&b=\"2\"");
  EXPECT_EQ(response.status(), 302);
  EXPECT_EQ(response.header("Location"), "https://maker.example/?a=1&b=\"2\"");
  const std::string text = written(response);
  EXPECT_EQ(text.rfind("Status: 302 Found\r\n", 0), 0u);
  EXPECT_NE(text.find("Location: https://maker.example/?a=1&b=\"2\"\r\n"), std::string::npos);
  // The address stands raw in the Location field but escaped in the page, where a bare quote would
  // end the href attribute.
  EXPECT_NE(text.find("&amp;b=&quot;2&quot;"), std::string::npos);
}

TEST(Response, ErrorAnswerNamesClassAndMessageEscaped) {
  const Response response = error_response(ConversionError("'<abc>' is not a\r\nvalid integer value"));
  EXPECT_EQ(response.status(), 500);
  // The line break goes without leaving a blank, which joins "a" and "valid".
  EXPECT_EQ(response.reason(), "'<abc>' is not avalid integer value");
  EXPECT_EQ(response.content_type(), "text/html; charset=utf-8");
  EXPECT_NE(response.content().find("EConvertError"), std::string::npos);
  EXPECT_NE(response.content().find("&#39;&lt;abc&gt;&#39;"), std::string::npos) << response.content();
  EXPECT_EQ(response.content().find("<abc>"), std::string::npos);
  EXPECT_EQ(written(response).rfind("Status: 500 '<abc>' is not avalid integer value\r\n", 0), 0u);
}

TEST(Response, ErrorAnswerOfOtherErrors) {
  struct Case {
    std::exception_ptr error;
    int status;
    const char* class_name;
  };
  // An exception_ptr keeps the thrown type, so one table can hold unrelated classes. The rethrow
  // below gives error_response a base reference, from which its dynamic_cast still finds the real
  // class; a plain runtime_error is no Error and is named "Exception".
  const Case kCases[] = {
      {std::make_exception_ptr(FileError("Cannot open file")), 500, "EFOpenError"},
      {std::make_exception_ptr(KeyViolation("Key violation")), 500, "EKeyViolation"},
      {std::make_exception_ptr(BadRequest(413, "Request body too large")), 413, "ERequestError"},
      {std::make_exception_ptr(std::runtime_error("plain")), 500, "Exception"},
  };
  for (const Case& c : kCases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      const Response response = error_response(error);
      EXPECT_EQ(response.status(), c.status) << c.class_name;
      EXPECT_EQ(response.reason(), error.what());
      EXPECT_NE(response.content().find(c.class_name), std::string::npos) << response.content();
    }
  }
}

TEST(Response, FileContentIsStreamed) {
  const tessaro_test::TemporaryFolder temporary("response_test");
  const auto file = temporary.path() / "content.bin";
  std::string bytes;
  // Since 7 is odd, i * 7 runs through all 256 byte values, among them NUL, CR and LF, which must
  // arrive unchanged.
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7));
  std::ofstream(file, std::ios::binary) << bytes;

  Response response;
  // This text must not show up in the output: setting the file clears it.
  response.set_content("replaced");
  auto opened = open_contained_file(file.parent_path(), file);
  ASSERT_TRUE(opened);
  response.set_content_file(std::move(*opened));
  // The open file is what is sent, even when its name is gone by then.
  std::filesystem::remove(file);
  response.set_content_type("application/octet-stream");
  const std::string text = written(response);
  // EXPECT_TRUE keeps a failure from printing all 200000 bytes; the first 120 are enough to show
  // the head.
  EXPECT_TRUE(text ==
              "Status: 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 200000\r\n\r\n" + bytes)
      << text.substr(0, 120);

  response.set_content("text again");
  EXPECT_FALSE(response.content_file());
}

// The status line carries a safe beginning of the message (web servers refuse long or broken
// status lines and send a page of their own); the page keeps the whole message.
TEST(Response, StatusReasonIsSafeForTheStatusLine) {
  const std::string long_date(8192, '9');
  const Response response = error_response(ConversionError("'" + long_date + "' is not a valid date"));
  // The opening quote and 199 nines fill the 200 bytes.
  EXPECT_EQ(response.reason().size(), 200u);
  EXPECT_NE(response.content().find(long_date), std::string::npos);
  const std::string line = written(response).substr(0, written(response).find("\r\n"));
  EXPECT_EQ(line, "Status: 500 '" + std::string(199, '9'));

  // The literal is split because \x takes every hex digit that follows and would swallow the c.
  // Tab and 0x01 become blanks, CR and LF disappear.
  EXPECT_EQ(status_reason("a\tb\x01"
                          "c\r\nd"),
            "a b cd");
  // The lone byte 0xFC becomes U+FFFD, which is three bytes in UTF-8.
  EXPECT_EQ(status_reason("M\xFCller"), "M\xEF\xBF\xBDller");  // not UTF-8
  // Cut at a character boundary: 199 ASCII bytes and a two-byte ü leave the ü out.
  EXPECT_EQ(status_reason(std::string(199, 'x') + "ü"), std::string(199, 'x'));
  // Here 198 + 2 is exactly 200, which still fits.
  EXPECT_EQ(status_reason(std::string(198, 'x') + "ü"), std::string(198, 'x') + "ü");
}

TEST(Response, RefusedRequestsHaveTheirOwnHeadings) {
  struct Case {
    int status;
    const char* heading;
  };
  const Case cases[] = {{400, "<h1>Bad Request</h1>"}, {413, "<h1>Request Entity Too Large</h1>"}};
  for (const Case& c : cases) {
    const Response response = error_response(BadRequest(c.status, "refused"));
    EXPECT_EQ(response.status(), c.status);
    EXPECT_NE(response.content().find(c.heading), std::string::npos) << response.content();
    EXPECT_EQ(response.content().find("Internal Server Error"), std::string::npos);
  }
  // A ConversionError is no BadRequest, so it gets status 500 and the default heading.
  EXPECT_NE(error_response(ConversionError("x")).content().find("<h1>Internal Server Error</h1>"), std::string::npos);
}

}  // namespace
}  // namespace tessaro::agendo::web
