"""The demo offices of the benchmark and the facts the page requests are chosen from."""
from __future__ import annotations

import csv
import datetime as dt
import io
import re
import shutil
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

from common import DEMO_USER, ONE_MIB, log


@dataclass
class Office:
    """A demo office on disk with the facts the page requests are chosen from."""

    folder: Path
    settings: Path
    scale: str                    # "small", "large", or the growth factor of the small office ("4x")
    today: dt.date
    counts: dict[str, int] = field(default_factory=dict)
    demo_employee: int = 0        # Nummer of the demo user
    plan_rows: int = 0            # the demo employee's appointments in the 30-day plan
    customer: int = 0             # LftNr of the customer page (most of the plan's appointments)
    customer_rows: int = 0        # its appointments in the range
    customer_name: str = ""
    contract_customer: int = 0    # LftNr with the most active contracts
    contract_count: int = 0
    contract_number: int = 0
    document_address: int = 0     # LftNr with the most documents
    document_count: int = 0
    download_number: int = 0      # its document whose file is made 1 MiB
    save_address: dict[str, str] = field(default_factory=dict)  # the record the address save changes
    appointments: list[tuple[dt.date, int, int]] = field(default_factory=list)  # (Datum, Mitarbeiter, KundenNr)


def appointments_between(office: Office, first: dt.date, last: dt.date, employee: int | None = None) -> int:
    """Appointments from `first` to `last` (both included), of one employee or of all."""
    return sum(1 for day, e, _ in office.appointments
               if first <= day <= last and (employee is None or e == employee))


def dump(pdxtool: Path, table: Path) -> list[dict[str, str]]:
    out = subprocess.run([str(pdxtool), "dump", str(table)], check=True, capture_output=True).stdout
    return list(csv.DictReader(io.StringIO(out.decode("utf-8"))))


def make_office(pdxtool: Path, folder: Path, scale: str, factor: int = 1) -> Office:
    """The demo office of a scale ("small", "large"), or with factor > 1 the small office grown to
    `factor` times its records (`pdxtool demo --factor`), named "<factor>x"."""
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    size = ["--scale", scale] if factor == 1 else ["--factor", str(factor)]
    if factor != 1:
        scale = f"{factor}x"
    log(f"demo office ({scale}) in {folder}")
    subprocess.run([str(pdxtool), "demo", str(folder), *size], check=True, stdout=subprocess.DEVNULL)
    settings = folder.parent / f"{folder.name}.conf"
    settings.write_text(f"[Tessaro]\nDATEN={folder}/\n", encoding="utf-8")
    office = Office(folder=folder, settings=settings, scale=scale, today=dt.date.today())
    study_office(pdxtool, office)
    return office


def year_folder(folder: Path) -> Path:
    years = sorted(p for p in folder.iterdir() if p.is_dir() and re.fullmatch(r"\d{4}", p.name))
    return years[-1]


def study_office(pdxtool: Path, office: Office) -> None:
    folder = office.folder
    employees = dump(pdxtool, folder / "Mitarb.db")
    addresses = dump(pdxtool, folder / "Adressen.db")
    appointments = dump(pdxtool, folder / "Termin.db")
    documents = dump(pdxtool, folder / "post.db")
    contracts = dump(pdxtool, year_folder(folder) / "vertrags.db")
    demo = office.demo_employee = next(int(e["Nummer"]) for e in employees if e["Name"] == DEMO_USER)
    office.counts = {"Mitarb.db": len(employees), "Adressen.db": len(addresses), "Termin.db": len(appointments),
                     "post.db": len(documents), "vertrags.db": len(contracts),
                     "customers": sum(1 for a in addresses if int(a["KundenNr"] or 0) > 0),
                     "active customers": sum(1 for a in addresses
                                             if int(a["KundenNr"] or 0) > 0 and a["Aktiv"] == "true")}
    office.appointments = [(dt.date.fromisoformat(a["Datum"]), int(a["Mitarbeiter"]), int(a["KundenNr"]))
                           for a in appointments if a["Datum"]]
    first, last = office.today, office.today + dt.timedelta(days=30)
    in_range: dict[int, int] = {}
    for day, employee, address in office.appointments:
        if employee == demo and first <= day <= last:
            office.plan_rows += 1
            in_range[address] = in_range.get(address, 0) + 1
    by_number = {int(a["LftNr"]): a for a in addresses}
    customers = [n for n, a in by_number.items() if int(a["KundenNr"] or 0) > 0 and a["Aktiv"] == "true"]
    office.customer = max(customers, key=lambda n: (in_range.get(n, 0), -n))
    office.customer_rows = in_range.get(office.customer, 0)
    office.customer_name = by_number[office.customer]["Name"]

    per_customer: dict[int, list[int]] = {}
    for c in contracts:
        if c["Aktiv"] != "true":  # the list shows active contracts only
            continue
        per_customer.setdefault(int(c["LftNr"]), []).append(int(c["VertNr"]))
    office.contract_customer = max(per_customer, key=lambda n: (len(per_customer[n]), -n))
    office.contract_count = len(per_customer[office.contract_customer])
    office.contract_number = per_customer[office.contract_customer][0]

    per_address: dict[int, list[dict[str, str]]] = {}
    for d in documents:
        per_address.setdefault(int(d["LftNr"]), []).append(d)
    office.document_address = max(per_address, key=lambda n: (len(per_address[n]), -n))
    office.document_count = len(per_address[office.document_address])
    document = per_address[office.document_address][0]
    office.download_number = int(document["Nummer"])
    name = f"{office.document_address:5d}{office.download_number:3d}.{document['Art']}".replace(" ", "_")
    # The demo shares file contents between documents: write a file of its own, 1 MiB.
    target = folder / "post" / name
    target.unlink(missing_ok=True)
    target.write_bytes(bytes((i * 7 + 13) & 0xFF for i in range(ONE_MIB)))

    office.save_address = by_number[office.customer]
