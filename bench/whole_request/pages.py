"""The pages measured: the request of each and the check that the answer is the real page."""
from __future__ import annotations

import datetime as dt
import re
from dataclasses import dataclass
from typing import Callable

from common import DEMO_PASSWORD, DEMO_USER, LOGIN, ONE_MIB, PLAN_ROW, german_date, quote
from office import Office, appointments_between


@dataclass
class Page:
    name: str
    path: str                                   # PATH_INFO
    body: Callable[[int], str]                  # the form body of run number n
    check: Callable[[bytes], str | None]        # None when the answer is the expected page
    rows: Callable[[bytes], int] = lambda answer: 0
    key: str = ""                               # names the page in the growth table
    body_format: str = ""                       # printf form of a body that changes per run (wrk)


def page_answer(answer: bytes) -> tuple[str, str]:
    head, _, body = answer.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body.decode("utf-8", "replace")


def expect_page(*markers: str, min_rows: int = 0, row_pattern: re.Pattern[str] = PLAN_ROW):
    def check(answer: bytes) -> str | None:
        head, body = page_answer(answer)
        status = re.search(r"^Status: (\d+)", head, re.M)
        if status and status.group(1) != "200":
            return f"status {status.group(1)}: {body[:300]!r}"
        if "text/html" not in head:
            return f"not an HTML page: {head!r}"
        for marker in markers:
            if marker not in body:
                return f"marker {marker!r} missing; page starts {body[:300]!r}"
        found = len(row_pattern.findall(body))
        if found < min_rows:
            return f"{found} rows, expected at least {min_rows}"
        return None
    return check


def count_rows(pattern: re.Pattern[str]) -> Callable[[bytes], int]:
    return lambda answer: len(pattern.findall(page_answer(answer)[1]))


def expect_download(size: int):
    def check(answer: bytes) -> str | None:
        head, _, body = answer.partition(b"\r\n\r\n")
        text = head.decode("latin-1")
        status = re.search(r"^Status: (\d+)", text, re.M)
        if status and status.group(1) != "200":
            return f"status {status.group(1)}: {body[:300]!r}"
        if len(body) != size:
            return f"{len(body)} bytes instead of {size}; head {text!r}, body starts {body[:200]!r}"
        return None
    return check


def appointment_format(day: dt.date) -> str:
    """The body of an appointment save as a printf form of (LftNr, KundenNr, hour, minute, hour,
    minute, n): run n gets a key of its own (the minute of the day and the address number), in
    Python (%) and in wrk's Lua (string.format) alike."""
    return (f"{LOGIN}&Anfrage=Speichern&Datum={german_date(day)}&LftNr=%d&KundenNr=%d"
            "&Zeit=%02d%%3A%02d&Zeitbis=%02d%%3A%02d&Termin=Benchmark%%20%d")


def appointment_values(n: int) -> tuple[int, ...]:
    lftnr, hour, minute = 1 + n // 1440, (n % 1440) // 60, n % 60
    return (lftnr, lftnr, hour, minute, hour, minute, n)


def make_pages(office: Office, save_day: dt.date) -> list[Page]:
    heading = lambda caption: f"<h2>{caption}</h2>"
    rows_kunde = count_rows(PLAN_ROW)
    rows_vertrag = re.compile(r'name="Vertrag"')
    rows_datei = re.compile(r'name="Datei"')
    address = office.save_address

    def address_save(n: int) -> str:
        fields = {"Benutzer": DEMO_USER, "Password": DEMO_PASSWORD, "Anfrage": "Speichern",
                  "LftNr": address["LftNr"], "KundenNr": address["KundenNr"], "Name": address["Name"],
                  "Vorname": address["Vorname"], "Telefon1": f"{100000 + n}"}
        if address.get("Gewerbe") == "true":
            fields["Gewerbe"] = "ON"
        return "&".join(f"{k}={quote(v)}" for k, v in fields.items())

    save_format = appointment_format(save_day)

    fixed = lambda text: (lambda n: text)
    return [
        Page("login page", "/root", fixed(""), expect_page(heading("Anmelden"), 'name="Benutzer"')),
        Page("appointment plan, 30 days", "/tessaro", fixed(f"{LOGIN}&Anfrage=Termine"),
             expect_page(heading("Termine"), min_rows=office.plan_rows), rows_kunde, key="plan"),
        Page(f"customer list ({office.counts['active customers']} active customers)", "/tessaro",
             fixed(f"{LOGIN}&Anfrage=Kunden"),
             expect_page(heading("Kunden"), min_rows=office.counts["active customers"]), rows_kunde, key="customers"),
        Page("customer page with its appointments", "/tessaro", fixed(f"{LOGIN}&Kunde={office.customer}"),
             expect_page(heading("Kunde"), office.customer_name, min_rows=office.customer_rows), rows_kunde,
             key="customer"),
        Page("address list", "/tessaro", fixed(f"{LOGIN}&Anfrage=Adressen"),
             expect_page(heading("Adressen"), min_rows=1), rows_kunde, key="addresses"),
        Page("contract list", "/tessaro",
             fixed(f"{LOGIN}&Anfrage={quote('Verträge')}&LftNr={office.contract_customer}"),
             expect_page(heading("Verträge"), min_rows=office.contract_count, row_pattern=rows_vertrag),
             count_rows(rows_vertrag), key="contracts"),
        Page("contract form", "/tessaro",
             fixed(f"{LOGIN}&Vertrag={office.contract_number}&LftNr={office.contract_customer}"),
             expect_page(heading("Vertrag"), 'name="VertNr"')),
        Page("document list", "/tessaro", fixed(f"{LOGIN}&Anfrage=Dokumente&LftNr={office.document_address}"),
             expect_page(heading("Dokumente"), min_rows=office.document_count, row_pattern=rows_datei),
             count_rows(rows_datei), key="documents"),
        Page("download of 1 MiB", "/tessaro",
             fixed(f"{LOGIN}&Datei={office.download_number}&LftNr={office.document_address}"),
             expect_download(ONE_MIB)),
        Page("address save", "/aendern", address_save, expect_page(heading("Kunde"), address["Name"])),
        Page("appointment save", "/neuertermin", lambda n: save_format % appointment_values(n),
             expect_page(heading("Termine")), body_format=save_format),
    ]


def plan_range_pages(office: Office, first: dt.date) -> list[tuple[str, int, Page]]:
    """The employee plan of the demo user from `first` over ranges of growing length: label, the
    appointments of all employees in the range, page."""
    pages = []
    for label, days in (("empty (end before begin)", -1), ("today only", 0), ("today + 1 day", 1),
                        ("today + 7 days", 7), ("today + 30 days (the default)", 30), ("today + 90 days", 90),
                        ("today + 365 days", 365)):
        last = first + dt.timedelta(days=days)
        rows = appointments_between(office, first, last, office.demo_employee)
        body = f"{LOGIN}&Anfrage=Termine&TerminBeginn={german_date(first)}&Ende={german_date(last)}"
        pages.append((label, appointments_between(office, first, last),
                      Page(f"plan {label}", "/tessaro", lambda n, body=body: body,
                           expect_page("<h2>Termine</h2>", min_rows=rows), count_rows(PLAN_ROW))))
    return pages
