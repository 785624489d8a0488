// The real agendo binary, run as the web server runs it, against a temporary office: Paradox
// tables in a data folder, the installation's templates in the script folder, a settings file.
#include <vector>

#include "tests/process/agendo_process_fixture.h"

namespace tessaro::agendo::process_test {
namespace {

// An empty body carries no login, so the page comes with DEMO filled in.
TEST_F(AgendoProcessTest, LoginPage) {
  const CgiAnswer answer = post("/root", "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
  // Compared in bytes, so an umlaut in UTF-8 counts as two.
  EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.content.size()));
  EXPECT_NE(answer.content.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(answer.content.find("name=\"Benutzer\" value=\"DEMO\""), std::string::npos) << answer.content;
  EXPECT_NE(answer.content.find("Sie müssen einen Benutzernamen und ein Paßwort eingeben!!!<br>"), std::string::npos);
  EXPECT_NE(answer.content.find("<a href=\"https://maker.example/\">"), std::string::npos);
  // Showing the login page writes no log entry. The check works because the office is new for each
  // test.
  EXPECT_FALSE(fs::exists(scripts_ / "Tessaro.log"));
}

TEST_F(AgendoProcessTest, LoginShowsThePlanAndLogs) {
  const CgiAnswer answer = post("/tessaro", "Benutzer=meier&Password=geheim&Anfrage=Termine");
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.content.find("<title>Tessaro Online – Termine</title>"), std::string::npos) << answer.content;
  EXPECT_NE(answer.content.find("Beratung Hausrat"), std::string::npos) << answer.content;
  // The day of the fixed clock, not of the appointment, which lies on the 15th.
  EXPECT_NE(answer.content.find("value=\"14.12.2026\""), std::string::npos);
  // The fields are time, user, result, request, address and host, and the line ends with CR LF.
  // The password does not appear.
  EXPECT_EQ(log(), "14.12.2026 10:00:00;meier; KORREKT ;Termine;127.0.0.1;client.local\r\n");

  const CgiAnswer wrong = post("/tessaro", "Benutzer=meier&Password=falsch");
  EXPECT_NE(wrong.content.find(
                "Benutzername oder Paßwort nicht korrekt. Verwenden Sie zu Testzwecken DEMO / GAST.<BR>"),
            std::string::npos);
  // The second run appends to the log. A failed login leaves the result empty and has no request
  // field, so its line is one field shorter than the first.
  EXPECT_EQ(log(),
            "14.12.2026 10:00:00;meier; KORREKT ;Termine;127.0.0.1;client.local\r\n"
            "14.12.2026 10:00:00;meier;;127.0.0.1;client.local\r\n");
}

// The umlaut in the name has to survive the way through the Paradox file to the UTF-8 page.
TEST_F(AgendoProcessTest, CustomerListFromTheRealTables) {
  const CgiAnswer answer = post("/customerlist", "Benutzer=meier&Password=geheim&Anfrage=Kunden");
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.content.find("Müller"), std::string::npos) << answer.content;
}

TEST_F(AgendoProcessTest, ErrorAnswers) {
  struct Case {
    std::string body;
    std::string content_length;  // empty: the body's length
    int status;
    // Looked for in the page only when the expected status is not 200.
    const char* class_name;
  };
  // A value that is no number gives 500, while a broken escape or a length that is no number gives
  // 400. The 413 row sends an empty body, so the announced length alone decides.
  const Case kCases[] = {
      {"Benutzer=meier&Password=geheim&LftNr=abc", "", 500, "EConvertError"},
      {"Benutzer=meier&Password=geheim&Anfrage=Neuer+Termin&LftNr=1", "", 200, ""},
      {"Benutzer=meier&Password=%zz", "", 400, "ERequestError"},
      {"", "2000000", 413, "ERequestError"},
      {"a=1", "nonsense", 400, "ERequestError"},
  };
  for (const Case& c : kCases) {
    auto variables = environment("/tessaro", c.body);
    // Replaced after environment has set it, so the header can contradict the body that is really
    // sent.
    if (!c.content_length.empty()) variables["CONTENT_LENGTH"] = c.content_length;
    const CgiAnswer answer = run(variables, c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    if (c.status != 200) {
      EXPECT_NE(answer.content.find(c.class_name), std::string::npos) << answer.content;
      EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
    }
  }
  EXPECT_EQ(log().find("LftNr"), std::string::npos);
  // Only the request with a valid login and valid fields was logged.
  EXPECT_EQ(log(), "14.12.2026 10:00:00;meier; KORREKT ;Neuer Termin;127.0.0.1;client.local\r\n");
}

TEST_F(AgendoProcessTest, MissingUntestedTemplateIsAnErrorAnswer) {
  // Removed after SetUp and before the request, so the run has to meet the missing template
  // itself. The login is valid, which keeps the refused-login page out of the way.
  fs::remove(scripts_ / "formulare" / "neuertermin.htm");
  const CgiAnswer answer = post("/tessaro", "Benutzer=meier&Password=geheim&Anfrage=Neuer+Termin");
  EXPECT_EQ(answer.status, 500);
  EXPECT_NE(answer.content.find("EFOpenError"), std::string::npos);
}

// Every kind of answer carries the security headers, set by the program itself; pages are kept by
// the user's own browser only (Back shows them again), the download keeps its own caching,
// "Abmelden" clears what the browser kept, and Strict-Transport-Security comes only with HTTPS.
TEST_F(AgendoProcessTest, SecurityHeadersOnEveryAnswer) {
  // Serves the download row: 42 padded with underscores to five places, 7 to three, then the type.
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the program starts.
  std::ofstream(data_ + "post/___42__7.PDF", std::ios::binary) << "%PDF";
  const std::string kLogin = "Benutzer=meier&Password=geheim&";
  struct Case {
    // Names the row in failure messages, but "Abmelden" also selects the Clear-Site-Data
    // expectation below, so renaming that row changes the check.
    const char* kind;
    const char* path;
    std::string body;
    int status;
    const char* cache_control;
  };
  // All rows share one office and run twice in this order, so each must give the same status
  // again, including the two saves.
  const Case kCases[] = {
      {"login page", "/root", "", 200, "private, no-cache"},
      {"wrong login", "/tessaro", "Benutzer=meier&Password=x", 200, "private, no-cache"},
      {"plan", "/tessaro", kLogin + "Anfrage=Termine", 200, "private, no-cache"},
      {"customer list", "/tessaro", kLogin + "Anfrage=Kunden", 200, "private, no-cache"},
      {"address list", "/tessaro", kLogin + "Anfrage=Adressen", 200, "private, no-cache"},
      {"customer page", "/tessaro", kLogin + "Kunde=42", 200, "private, no-cache"},
      {"documents", "/tessaro", kLogin + "LftNr=42&Anfrage=Dokumente", 200, "private, no-cache"},
      {"contracts", "/tessaro", kLogin + "LftNr=42&Anfrage=Vertr%C3%A4ge", 200, "private, no-cache"},
      {"address form", "/tessaro", kLogin + "LftNr=42&Anfrage=Adresse+bearbeiten", 200, "private, no-cache"},
      {"new appointment", "/tessaro", kLogin + "LftNr=42&Anfrage=Neuer+Termin", 200, "private, no-cache"},
      {"address save", "/aendern", kLogin + "LftNr=42", 200, "private, no-cache"},
      {"appointment save", "/neuertermin", kLogin + "LftNr=42", 200, "private, no-cache"},
      {"download", "/tessaro", kLogin + "LftNr=42&Datei=7", 200, "private, no-store"},
      {"redirect", "/redirect", "", 302, "private, no-cache"},
      {"Abmelden", "/tessaro", kLogin + "Anfrage=Abmelden", 200, "private, no-cache"},
      {"error answer", "/tessaro", kLogin + "LftNr=abc", 500, "private, no-cache"},
  };
  // The outer loop repeats the rows with HTTPS switched on; Strict-Transport-Security is the one
  // expectation that depends on it.
  for (const bool https : {false, true}) {
    for (const Case& c : kCases) {
      auto variables = environment(c.path, c.body);
      if (https) variables["HTTPS"] = "on";
      const CgiAnswer answer = run(variables, c.body);
      const std::string what = std::string(c.kind) + (https ? " (HTTPS)" : "");
      EXPECT_EQ(answer.status, c.status) << what;
      // The policy is compared as a whole, so any change to it must be made here too. The hash
      // admits one exact script text, and 'unsafe-hashes' extends it to event handler attributes;
      // editing that script needs a new hash.
      EXPECT_EQ(answer.header("Content-Security-Policy"),
                "default-src 'none'; script-src 'self' 'unsafe-hashes' "
                "'sha256-GrP1maGeDVGnRYoNH7Jd+UOJNBex17JPnm80LMEfj9w='; style-src 'self'; img-src 'self'; manifest-src "
                "'self'; "
                "form-action 'self'; frame-ancestors 'none'; base-uri 'none'")
          << what;
      EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff") << what;
      EXPECT_EQ(answer.header("Referrer-Policy"), "same-origin") << what;
      EXPECT_EQ(answer.header("Cache-Control"), c.cache_control) << what;
      // The age is in seconds: 365 * 86400 = 31536000.
      EXPECT_EQ(answer.header("Strict-Transport-Security"), https ? "max-age=31536000" : "") << what;
      // string_view makes this a comparison of text; two const char* would be compared by pointer.
      // The inner quotes belong to the header value.
      EXPECT_EQ(answer.header("Clear-Site-Data"), std::string_view(c.kind) == "Abmelden" ? "\"cache\"" : "") << what;
    }
  }
  // A request the web layer refuses before the module runs gets them too.
  auto too_big = environment("/tessaro", "");
  // No such body is sent; the announced size is enough for the refusal.
  too_big["CONTENT_LENGTH"] = "2000000";
  const CgiAnswer refused = run(too_big, "");
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(refused.header("Cache-Control"), "private, no-cache");
}

// Needs no login. The target is the MakerUrl that SetUp writes into the settings.
TEST_F(AgendoProcessTest, Redirect) {
  const CgiAnswer answer = post("/redirect", "");
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(answer.header("Location"), "https://maker.example/");
}

// Counts rows in the table besides reading the page: 1 from the fixture, 2 after saving, 1 after
// deleting. Form values are percent-encoded UTF-8, so %3A is the colon in 14:00 and %C3%A4 the ä.
TEST_F(AgendoProcessTest, NewAppointmentAndDeletion) {
  const CgiAnswer saved = post("/neuertermin",
                               "Benutzer=meier&Password=geheim&LftNr=42&Anfrage=Speichern&Datum=16.12.2026"
                               "&Zeit=14%3A00&Zeitbis=15%3A00&KundenNr=42&Termin=Vertragsgespr%C3%A4ch");
  EXPECT_EQ(saved.status, 200);
  EXPECT_NE(saved.content.find("Vertragsgespräch"), std::string::npos) << saved.content;
  EXPECT_EQ(appointment_count(), 2u);

  // The request names the appointment by date, time and address number. The fixture's own one, on
  // 15.12. at 09:30, has to remain.
  const CgiAnswer deleted =
      post("/tessaro", "Benutzer=meier&Password=geheim&Loeschen=ON&Datum=16.12.2026&Zeit=14%3A00&LftNr=42");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(appointment_count(), 1u);
  EXPECT_EQ(deleted.content.find("Vertragsgespräch"), std::string::npos);
}

TEST_F(AgendoProcessTest, DownloadStreamsTheFile) {
  std::string bytes;
  // The 17 extra bytes keep the size off a block boundary. i * 31 alone would repeat every 256
  // bytes; i >> 9 adds one more for each 512 bytes, so neighbouring blocks differ and a swapped or
  // doubled one shows up.
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) bytes.push_back(static_cast<char>(i * 31 + (i >> 9)));
  std::ofstream(data_ + "post/___42__7.PDF", std::ios::binary) << bytes;
  const CgiAnswer answer = post("/dokument", "Benutzer=meier&Password=geheim&LftNr=42&Datei=7&Anfrage=Kunden");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "application/pdf");
  EXPECT_EQ(answer.header("Content-Disposition"), "inline; filename=\"___42__7.PDF\"");
  EXPECT_EQ(answer.header("Title"), "___42__7.PDF");
  // EXPECT_TRUE instead of EXPECT_EQ, so a failure prints two sizes and not megabytes of binary
  // data.
  EXPECT_TRUE(answer.content == bytes) << answer.content.size() << " bytes instead of " << bytes.size();

  const CgiAnswer missing = post("/tessaro", "Benutzer=meier&Password=geheim&LftNr=42&Datei=8");
  // rfind with position 0 tests whether the text starts with the folder. The message below shows
  // the address number padded with blanks to five places.
  EXPECT_EQ(missing.content.rfind(data_ + "post", 0), 0u) << missing.content;
  EXPECT_NE(missing.content.find("   42 Kann Datei nicht laden!!"), std::string::npos) << missing.content;
}

// Entries of post/ that are no regular file of the folder are sent as an unreadable document
// (empty, with its headers): a link to /dev/zero would stream without end, a named pipe would
// hang the download, a link to /etc/passwd would hand it out.
TEST_F(AgendoProcessTest, DownloadSendsOnlyRegularFilesOfThePostFolder) {
  for (const char* target : {"/dev/zero", "/etc/passwd"}) {
    // create_symlink fails if the name exists, so the link of the previous pass has to go first.
    // remove deletes the link itself, never its target, and does nothing when there is no file, as
    // in the first pass.
    fs::remove(data_ + "post/___42__7.PDF");
    fs::create_symlink(target, data_ + "post/___42__7.PDF");
    const CgiAnswer answer = post("/tessaro", "Benutzer=meier&Password=geheim&LftNr=42&Datei=7");
    // The status stays 200 and the type still follows the name, so only the empty content shows
    // that nothing of the target was sent.
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_EQ(answer.header("Content-Type"), "application/pdf") << target;
    EXPECT_EQ(answer.content, "") << target;
  }
  fs::remove(data_ + "post/___42__7.PDF");
  // Opening a pipe for reading blocks until a writer comes, and none does here. The assertion is
  // fatal because without the pipe the checks below would test something else.
  ASSERT_EQ(::mkfifo((data_ + "post/___42__7.PDF").c_str(), 0600), 0);
  const CgiAnswer pipe = post("/tessaro", "Benutzer=meier&Password=geheim&LftNr=42&Datei=7");
  EXPECT_EQ(pipe.content, "");
  const CgiAnswer list = post("/tessaro", "Benutzer=meier&Password=geheim&LftNr=42&Anfrage=Dokumente");
  // The entry stays in the list with size 0, and building the list must not wait on the pipe
  // either.
  EXPECT_NE(list.content.find("<td>PDF</td><td>0kB</td>"), std::string::npos) << list.content;
}

TEST_F(AgendoProcessTest, OddRequestsNeverCrash) {
  // The explicit length is needed because the text starts with a zero byte; without it the string
  // would be empty. The 14 bytes match the CONTENT_LENGTH used in some of the cases below.
  const std::string binary_body("\0\xff%00=&&==%%\r\n", 14);
  // These sets bypass environment, so whatever a case does not name is really absent from the
  // variables passed to run.
  const std::vector<std::map<std::string, std::string>> kVariables = {
      {},                                                     // nothing at all
      {{"PATH_INFO", "/tessaro"}, {"CONTENT_LENGTH", "14"}},  // body without type
      {{"PATH_INFO", std::string(5000, '/')}, {"CONTENT_LENGTH", "-5"}},
      {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "Benutzer=meier&Password=geheim"}},
      {{"CONTENT_LENGTH", "14"}, {"CONTENT_TYPE", "multipart/form-data"}},
  };
  // Taken by copy, since the vector is const and the settings path is added to each set.
  for (auto variables : kVariables) {
    variables["TESSARO_CONFIG"] = office_.settings().string();
    const CgiAnswer answer = run(variables, binary_body);
    // The main check sits in run, which expects exit code 0 and a well-formed answer. Here a 500
    // would count as a failure too.
    EXPECT_TRUE(answer.status == 200 || answer.status == 400) << answer.status;
  }
}

TEST_F(AgendoProcessTest, WithoutSettingsTheTablesAreLookedForInTheCurrentFolder) {
  auto variables = environment("/tessaro", "Benutzer=meier&Password=geheim");
  // Overrides the settings path with a file that does not exist; the other variables stay as in a
  // normal request.
  variables["TESSARO_CONFIG"] = (office_.root() / "missing.conf").string();
  // The script folder holds no Mitarb.db: the error answer.
  const CgiAnswer answer = run(variables, "Benutzer=meier&Password=geheim");
  // The login data are correct and a refused login would answer 200, so the 500 comes from the
  // table that cannot be opened.
  EXPECT_EQ(answer.status, 500);
  EXPECT_NE(answer.content.find("EDatabaseError"), std::string::npos) << answer.content;
}

}  // namespace
}  // namespace tessaro::agendo::process_test
