/*
 * Checks the calendar text octet by octet: escaping of single values, folding of long lines, and a
 * whole calendar of three events. The folding test joins the lines back together and compares them
 * with the input, so it fixes a break point for one case only. The calendar test searches the
 * finished text for expected pieces, line ends included.
 */
#include "agendo/appointments/icalendar.h"

#include <gtest/gtest.h>

namespace tessaro::agendo::appointments {
namespace {

TEST(ICalendarTest, TextsAreEscaped) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  // CR LF counts as one break and gives a single "\n", while a lone LF or CR gives one each. The
  // colon and the octets of "ü" pass unchanged.
  const Case kCases[] = {
      {"Beratung", "Beratung"},
      {"a;b,c\\d", "a\\;b\\,c\\\\d"},
      {"eins\r\nzwei\ndrei\rvier", "eins\\nzwei\\ndrei\\nvier"},
      {"tab\there\x01", "tab here "},
      {"Müller: Haus", "Müller: Haus"},
  };
  for (const Case& c : kCases) EXPECT_EQ(escape_text(c.text), c.escaped) << c.text;
}

// The lines of a folded text, without their CR LF; fails when a line does not end with CR LF.
std::vector<std::string> lines_of(const std::string& folded) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < folded.size()) {
    const std::size_t end = folded.find("\r\n", from);
    EXPECT_NE(end, std::string::npos);
    // Without this break, npos + 2 would wrap round to 1 and the loop would never end.
    if (end == std::string::npos) break;
    lines.push_back(folded.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

bool valid_utf8_start(const std::string& line, std::size_t at) {
  // Octets of the form 10xxxxxx continue a character: "ü" is C3 BC, and BC & C0 is 80, so a line
  // may not begin with BC. A position past the end passes.
  return at >= line.size() || (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80;
}

TEST(ICalendarTest, LongLinesAreFoldedAt75OctetsBetweenCharacters) {
  // Lengths count octets: the "€" line has 12 + 80 * 3 = 252. Its first line can hold 12 + 21 * 3
  // = 75, a continuation line only 1 + 24 * 3 = 73, as one more "€" would make 76.
  const std::string kCases[] = {
      "SUMMARY:" + std::string(67, 'a'),                // exactly 75: not folded
      "SUMMARY:" + std::string(68, 'a'),                // 76: folded once
      "SUMMARY:" + std::string(66, 'a') + "ü" + "xyz",  // "ü" would straddle octet 75
      "DESCRIPTION:" +
          [] {
            std::string s;
            for (int i = 0; i < 80; ++i) s += "€";
            return s;
          }(),
  };
  for (const std::string& line : kCases) {
    const std::string folded = folded_line(line);
    const std::vector<std::string> lines = lines_of(folded);
    std::string unfolded;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 75u) << line;
      if (i > 0) {
        // Stops the test before [0] and substr(1) touch an empty line.
        ASSERT_FALSE(lines[i].empty());
        EXPECT_EQ(lines[i][0], ' ');
        EXPECT_TRUE(valid_utf8_start(lines[i], 1)) << "character split before line " << i;
        unfolded += lines[i].substr(1);
      } else {
        unfolded += lines[i];
      }
    }
    EXPECT_EQ(unfolded, line);
    EXPECT_EQ(lines.size() == 1, line.size() <= 75) << line;
  }
  // The umlaut that would straddle the limit moves whole to the next line.
  EXPECT_EQ(lines_of(folded_line(kCases[2]))[0].size(), 74u);
}

TEST(ICalendarTest, TheCalendarNamesBerlinAndItsRules) {
  CalendarEvent event;
  event.uid = "termin-1@tessaro";
  event.day = *make_date(2026, 12, 15);
  event.start = *make_time(9, 30, 0);
  event.end = *make_time(10, 45, 0);
  event.summary = "Müller, Hans: Beratung";
  event.location = "Hauptstr. 5, 70173 Stuttgart";
  CalendarEvent open_end = event;
  open_end.uid = "termin-2@tessaro";
  open_end.start = *make_time(23, 30, 0);
  // Zero is not after 23:30, so the default of 1/24 day applies and DTEND becomes 00:30 on the
  // 16th.
  open_end.end = DateTime{};  // no end: one hour, into the next day
  CalendarEvent all_day = event;
  all_day.uid = "termin-3@tessaro";
  // The copied start and end stay set, yet only dates may appear. DTEND is exclusive, hence the
  // 16th for a single day.
  all_day.timed = false;
  const std::string text = calendar_text({event, open_end, all_day}, 1796428800, "Termine");

  for (const char* expected :
       {"BEGIN:VCALENDAR\r\nVERSION:2.0\r\n", "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n",
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n",
        "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n",
        "DTSTAMP:20261205T000000Z\r\n",
        "DTSTART;TZID=Europe/Berlin:20261215T093000\r\nDTEND;TZID=Europe/Berlin:20261215T104500\r\n",
        "DTSTART;TZID=Europe/Berlin:20261215T233000\r\nDTEND;TZID=Europe/Berlin:20261216T003000\r\n",
        "DTSTART;VALUE=DATE:20261215\r\nDTEND;VALUE=DATE:20261216\r\n", "SUMMARY:Müller\\, Hans: Beratung\r\n",
        "LOCATION:Hauptstr. 5\\, 70173 Stuttgart\r\n", "END:VCALENDAR\r\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  // No bare LF anywhere.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << i;
    }
  }
}

}  // namespace
}  // namespace tessaro::agendo::appointments
