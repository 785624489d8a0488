#!/usr/bin/python3
"""Reads an iCalendar text on standard input with Debian's python3-icalendar and prints what the
process tests compare, one line per item, tab-separated:
  ZONE <tzid> <utc offset in January> <utc offset in July>   (from the calendar's own VTIMEZONE)
  EVENT <uid> <start tzid> <start yyyy-mm-dd hh:mm> <end yyyy-mm-dd hh:mm> <summary> <location>
A text the parser refuses ends with status 1."""
import datetime
import sys

import icalendar


def main():
    calendar = icalendar.Calendar.from_ical(sys.stdin.buffer.read())
    for zone in calendar.walk("VTIMEZONE"):
        tz = zone.to_tz()
        winter = tz.utcoffset(datetime.datetime(2027, 1, 15, 12, 0))
        summer = tz.utcoffset(datetime.datetime(2027, 7, 15, 12, 0))
        print("\t".join(["ZONE", str(zone["TZID"]), str(winter), str(summer)]))
    for event in calendar.walk("VEVENT"):
        start = event["DTSTART"]
        end = event["DTEND"]
        print("\t".join([
            "EVENT", str(event["UID"]), str(start.params.get("TZID", "")),
            start.dt.strftime("%Y-%m-%d %H:%M"), end.dt.strftime("%Y-%m-%d %H:%M"),
            str(event.get("SUMMARY", "")), str(event.get("LOCATION", "")),
        ]))


if __name__ == "__main__":
    main()
