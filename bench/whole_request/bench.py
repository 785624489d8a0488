#!/usr/bin/env python3
"""Whole-request benchmark of agendo: every main page through the real CGI program, next to the
limits of the machine (starting a trivial process, reading the page's table files), under a private
Apache with a load generator, and the cost growth from the small to the large demo office.

Started by scripts/bench.sh, which builds the programs first. Standard library only.
"""
from __future__ import annotations

import argparse
import csv
import datetime as dt
import io
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time
import urllib.error
import urllib.request
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
ONE_MIB = 1 << 20
SCRIPT_NAME = "/scripts/agendo.exe"
DEMO_USER, DEMO_PASSWORD = "DEMO", "GAST"
LOGIN = f"Benutzer={DEMO_USER}&Password={DEMO_PASSWORD}"
PLAN_ROW = re.compile(r'name="Kunde"')

# Goals the figures are compared with.
GOAL_LIMIT_RATIO = 3.0
GOAL_APACHE_SHARE = 0.60
GOAL_RSS_MIB = 64.0


def log(text: str) -> None:
    print(f"bench: {text}", file=sys.stderr, flush=True)


def quote(text: str) -> str:
    return urllib.request.quote(text, safe="")


def german_date(day: dt.date) -> str:
    return day.strftime("%d.%m.%Y")


# ---------------------------------------------------------------------------------------------
# The demo office and what the pages are asked for


@dataclass
class Office:
    """A demo office on disk with the facts the page requests are chosen from."""

    folder: Path
    settings: Path
    scale: str
    today: dt.date
    counts: dict[str, int] = field(default_factory=dict)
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


def dump(pdxtool: Path, table: Path) -> list[dict[str, str]]:
    out = subprocess.run([str(pdxtool), "dump", str(table)], check=True, capture_output=True).stdout
    return list(csv.DictReader(io.StringIO(out.decode("utf-8"))))


def make_office(pdxtool: Path, folder: Path, scale: str) -> Office:
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    log(f"demo office ({scale}) in {folder}")
    subprocess.run([str(pdxtool), "demo", str(folder), "--scale", scale], check=True, stdout=subprocess.DEVNULL)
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
    demo = next(int(e["Nummer"]) for e in employees if e["Name"] == DEMO_USER)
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


# ---------------------------------------------------------------------------------------------
# The pages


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


def plan_body(first: dt.date, days: int) -> str:
    return f"{LOGIN}&Anfrage=Termine&TerminBeginn={german_date(first)}&Ende={german_date(first + dt.timedelta(days=days))}"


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
             expect_page(heading("Adressen"), min_rows=1), rows_kunde),
        Page("contract list", "/tessaro",
             fixed(f"{LOGIN}&Anfrage={quote('Verträge')}&LftNr={office.contract_customer}"),
             expect_page(heading("Verträge"), min_rows=office.contract_count, row_pattern=rows_vertrag),
             count_rows(rows_vertrag)),
        Page("contract form", "/tessaro",
             fixed(f"{LOGIN}&Vertrag={office.contract_number}&LftNr={office.contract_customer}"),
             expect_page(heading("Vertrag"), 'name="VertNr"')),
        Page("document list", "/tessaro", fixed(f"{LOGIN}&Anfrage=Dokumente&LftNr={office.document_address}"),
             expect_page(heading("Dokumente"), min_rows=office.document_count, row_pattern=rows_datei),
             count_rows(rows_datei)),
        Page("download of 1 MiB", "/tessaro",
             fixed(f"{LOGIN}&Datei={office.download_number}&LftNr={office.document_address}"),
             expect_download(ONE_MIB)),
        Page("address save", "/aendern", address_save, expect_page(heading("Kunde"), address["Name"])),
        Page("appointment save", "/neuertermin", lambda n: save_format % appointment_values(n),
             expect_page(heading("Termine")), body_format=save_format),
    ]


# ---------------------------------------------------------------------------------------------
# Running agendo as a CGI process


@dataclass
class Stage:
    """The staged CGI folder: agendo.exe, minimal.exe and formulare/ from the installation."""

    folder: Path
    agendo: Path
    minimal: Path


def stage_cgi(folder: Path, agendo: Path, minimal: Path) -> Stage:
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    shutil.copytree(SOURCE / "site" / "scripts" / "formulare", folder / "formulare")
    shutil.copy2(agendo, folder / "agendo.exe")
    shutil.copy2(minimal, folder / "minimal.exe")
    return Stage(folder, folder / "agendo.exe", folder / "minimal.exe")


def cgi_environment(settings: Path, path: str, body: str) -> dict[str, str]:
    # Sanitizer settings pass through, so that the harness can be tried on a sanitizer build.
    passed = {k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}
    return passed | {
        "PATH": "/usr/bin:/bin", "TESSARO_CONFIG": str(settings), "GATEWAY_INTERFACE": "CGI/1.1",
        "SERVER_PROTOCOL": "HTTP/1.1", "SERVER_NAME": "127.0.0.1", "SERVER_PORT": "80",
        "REMOTE_ADDR": "127.0.0.1", "REQUEST_METHOD": "POST", "CONTENT_TYPE": "application/x-www-form-urlencoded",
        "CONTENT_LENGTH": str(len(body.encode("utf-8"))), "PATH_INFO": path, "SCRIPT_NAME": SCRIPT_NAME,
        "REQUEST_URI": SCRIPT_NAME + path,
    }


@dataclass
class Run:
    wall_ms: float
    cpu_ms: float
    rss_kib: int
    status: int


class Driver:
    def __init__(self, run_timed: Path, work: Path):
        self.run_timed = run_timed
        self.work = work

    def run(self, program: list[str], env: dict[str, str], cwd: Path, body: str = "",
            answer: Path | None = None) -> Run:
        body_file = self.work / "body.txt"
        body_file.write_text(body, encoding="utf-8")
        command = [str(self.run_timed), "-n", "1", "-i", str(body_file), "-C", str(cwd)]
        if answer:
            command += ["-o", str(answer)]
        out = subprocess.run(command + ["--"] + program, env=env, check=True, capture_output=True, text=True).stdout
        wall_us, cpu_us, rss, status = out.split()
        return Run(int(wall_us) / 1000.0, int(cpu_us) / 1000.0, int(rss), int(status))

    def read(self, files: list[Path], rounds: int) -> float:
        if not files:
            return 0.0
        out = subprocess.run([str(self.run_timed), "-n", str(rounds), "-r"] + [str(f) for f in files],
                             check=True, capture_output=True, text=True).stdout
        return statistics.median(int(line.split()[0]) / 1000.0 for line in out.splitlines())


def files_opened(stage: Stage, office: Office, page: Page, n: int, work: Path) -> list[Path]:
    """The files of the data folder that one run of the page opens (strace)."""
    trace = work / "trace.txt"
    body = page.body(n)
    subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,open", "-o", str(trace), str(stage.agendo)],
                   input=body.encode("utf-8"), cwd=stage.folder, env=cgi_environment(office.settings, page.path, body),
                   check=True, stdout=subprocess.DEVNULL)
    data = office.folder.resolve()
    found: list[Path] = []
    for line in trace.read_text(errors="replace").splitlines():
        match = re.search(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]+)".*\) = (\d+)', line)
        if not match:
            continue
        path = (stage.folder / match.group(1)).resolve()
        if data in path.parents and path.is_file() and path not in found:
            found.append(path)
    return found


@dataclass
class PageResult:
    name: str
    wall_ms: float
    wall_min_ms: float
    cpu_ms: float
    rss_mib: float
    rows: int
    answer_bytes: int
    tables: list[str]
    table_bytes: int
    read_ms: float
    process_ms: float
    limit_ms: float
    ratio: float
    cpu_limit_ms: float
    cpu_ratio: float


def measure_page(driver: Driver, stage: Stage, office: Office, page: Page, repeat: int, counter: list[int],
                 process: Run, work: Path) -> PageResult:
    answer = work / "answer.bin"
    walls: list[float] = []
    cpus: list[float] = []
    rss: list[int] = []
    last = b""
    for i in range(repeat + 1):  # the first run warms the page cache and is not counted
        n = counter[0]
        counter[0] += 1
        body = page.body(n)
        run = driver.run([str(stage.agendo)], cgi_environment(office.settings, page.path, body), stage.folder,
                         body, answer)
        last = answer.read_bytes()
        problem = page.check(last) if run.status == 0 else f"exit status {run.status}"
        if problem:
            raise RuntimeError(f"{page.name} ({office.scale}): not the expected page: {problem}")
        if i > 0:
            walls.append(run.wall_ms)
            cpus.append(run.cpu_ms)
            rss.append(run.rss_kib)
    files = files_opened(stage, office, page, counter[0], work)
    counter[0] += 1
    read_ms = driver.read(files, repeat)
    wall, cpu = statistics.median(walls), statistics.median(cpus)
    limit, cpu_limit = process.wall_ms + read_ms, process.cpu_ms + read_ms
    return PageResult(
        name=page.name, wall_ms=wall, wall_min_ms=min(walls), cpu_ms=cpu, rss_mib=max(rss) / 1024.0,
        rows=page.rows(last),
        answer_bytes=len(last.partition(b"\r\n\r\n")[2]),
        tables=[str(f.relative_to(office.folder.resolve())) for f in files],
        table_bytes=sum(f.stat().st_size for f in files), read_ms=read_ms, process_ms=process.wall_ms,
        limit_ms=limit, ratio=wall / limit, cpu_limit_ms=cpu_limit, cpu_ratio=cpu / cpu_limit)


def trivial_process(driver: Driver, work: Path, repeat: int) -> Run:
    """The median wall and CPU time of starting /bin/true."""
    runs = [driver.run(["/bin/true"], {"PATH": "/usr/bin:/bin"}, work) for _ in range(repeat * 3)]
    return Run(statistics.median(r.wall_ms for r in runs), statistics.median(r.cpu_ms for r in runs),
               max(r.rss_kib for r in runs), 0)


# ---------------------------------------------------------------------------------------------
# A private Apache


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Apache:
    MODULES = ["mpm_event", "authz_core", "mime", "alias", "cgid", "env"]  # log_config is built in

    def __init__(self, folder: Path, scripts: Path, settings: Path):
        self.folder = folder
        self.port = free_port()
        self.conf = folder / "conf" / "httpd.conf"
        self.pidfile = folder / "run" / "httpd.pid"
        for sub in ("conf", "run", "logs", "htdocs"):
            (folder / sub).mkdir(parents=True, exist_ok=True)
        (folder / "htdocs" / "index.htm").write_text("<!DOCTYPE html><title>bench</title>\n")
        modules = "\n".join(f"LoadModule {m}_module /usr/lib/apache2/modules/mod_{m}.so" for m in self.MODULES)
        as_root = "User www-data\nGroup www-data\n" if os.geteuid() == 0 else ""
        self.conf.write_text(f"""# Generated by bench/whole_request/bench.py for one benchmark run.
ServerRoot "{folder}"
{modules}
DefaultRuntimeDir "{folder}/run"
PidFile "{self.pidfile}"
ScriptSock "cgid.sock"
Mutex "file:{folder}/run" default
ErrorLog "{folder}/logs/error.log"
LogLevel warn
LogFormat "%h %l %u %t \\"%r\\" %>s %b" common
CustomLog "{folder}/logs/access.log" common
{as_root}Listen 127.0.0.1:{self.port}
ServerName 127.0.0.1:{self.port}
StartServers 1
MinSpareThreads 5
MaxSpareThreads 25
ThreadsPerChild 25
MaxRequestWorkers 50
TypesConfig /etc/mime.types
AddDefaultCharset utf-8
<Directory />
  Options None
  AllowOverride None
  Require all denied
</Directory>
DocumentRoot "{folder}/htdocs"
<Directory "{folder}/htdocs">
  Require all granted
</Directory>
ScriptAlias /scripts/ "{scripts}/"
<Directory "{scripts}">
  Require all granted
</Directory>
SetEnv TESSARO_CONFIG "{settings}"
""")

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}{path}"

    def start(self) -> None:
        subprocess.run(["/usr/sbin/apache2", "-f", str(self.conf), "-k", "start"], check=True)
        for _ in range(100):
            try:
                urllib.request.urlopen(self.url("/index.htm"), timeout=1).read()
                return
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.1)
        raise RuntimeError(f"apache did not answer on port {self.port}; see {self.folder}/logs/error.log")

    def stop(self) -> None:
        if not self.pidfile.exists():
            return
        subprocess.run(["/usr/sbin/apache2", "-f", str(self.conf), "-k", "stop"], check=False,
                       stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                os.kill(int(self.pidfile.read_text().strip()), 0)
            except (FileNotFoundError, ProcessLookupError, ValueError):
                return
            time.sleep(0.1)
        log("apache did not stop within 10 s")


def wrk_script(work: Path, page: Page, limit: int, first: int) -> Path:
    """A wrk script that posts the page's form and stops the thread after `limit` answers."""
    script = work / f"wrk-{re.sub(r'[^a-z0-9]+', '-', page.name.lower())}.lua"
    lua_text = lambda s: '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if page.body_format:
        # A body of its own per request, by the same rule as appointment_values().
        request = f"""local n = {first}
request = function()
  local lftnr, hour, minute = 1 + math.floor(n / 1440), math.floor((n % 1440) / 60), n % 60
  local body = string.format({lua_text(page.body_format)}, lftnr, lftnr, hour, minute, hour, minute, n)
  n = n + 1
  return wrk.format(nil, nil, nil, body)
end
"""
    else:
        request = f"wrk.body = {lua_text(page.body(first))}\n"
    script.write_text(f"""wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
{request}local answers = 0
response = function(status, headers, body)
  answers = answers + 1
  if answers >= {limit} then wrk.thread:stop() end
end
""")
    return script


def run_wrk(url: str, script: Path, connections: int, seconds: int) -> tuple[float, int, int]:
    """Requests per second, answers, answers that were no 2xx/3xx."""
    out = subprocess.run(["timeout", str(seconds + 30), "wrk", "-t1", f"-c{connections}", f"-d{seconds}s",
                          "--timeout", "20s", "-s", str(script), url], capture_output=True, text=True)
    text = out.stdout
    rate = re.search(r"Requests/sec:\s+([\d.]+)", text)
    count = re.search(r"(\d+) requests in", text)
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    errors = re.search(r"Socket errors: .*", text)
    if not rate or not count:
        raise RuntimeError(f"wrk gave no figures: {text} {out.stderr}")
    failures = int(bad.group(1)) if bad else 0
    if errors:
        log(f"wrk: {errors.group(0)}")
    return float(rate.group(1)), int(count.group(1)), failures


def check_over_http(apache: Apache, url_path: str, page: Page, body: str) -> None:
    request = urllib.request.Request(apache.url(url_path), data=body.encode("utf-8"),
                                     headers={"Content-Type": "application/x-www-form-urlencoded"})
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            head = "Status: 200\r\n" + "".join(f"{k}: {v}\r\n" for k, v in answer.headers.items())
            content = answer.read()
    except urllib.error.HTTPError as error:
        raise RuntimeError(f"{page.name} over Apache: HTTP {error.code}: {error.read()[:300]!r}") from None
    problem = page.check(head.encode("latin-1") + b"\r\n" + content)
    if problem:
        raise RuntimeError(f"{page.name} over Apache: not the expected page: {problem}")


def measure_apache(args, work: Path, stage: Stage, office: Office, pages: list[Page], counter: list[int]) -> dict:
    apache = Apache(work / "apache", stage.folder, office.settings)
    if os.geteuid() == 0:
        for path in (work, stage.folder, office.folder, apache.folder):
            subprocess.run(["chown", "-R", "www-data:www-data", str(path)], check=True)
        subprocess.run(["chown", "www-data:www-data", str(office.settings)], check=True)
    results: dict[str, dict] = {}
    apache.start()
    try:
        minimal = Page("minimal C CGI", "", lambda n: f"{LOGIN}&Anfrage=Termine",
                       lambda answer: None if b"minimal CGI" in answer else "not the minimal page")
        targets = [(minimal, "/scripts/minimal.exe")] + [(p, SCRIPT_NAME + p.path) for p in pages]
        for page, url_path in targets:
            n = counter[0]
            counter[0] += 1
            check_over_http(apache, url_path, page, page.body(n))
            figures = {}
            for connections in (1, 4):
                first = counter[0]
                counter[0] += args.load_requests + 100
                script = wrk_script(work, page, args.load_requests, first)
                rate, count, bad = run_wrk(apache.url(url_path), script, connections, args.load_seconds)
                if bad:
                    raise RuntimeError(f"{page.name} under Apache, c={connections}: {bad} of {count} answers failed")
                figures[f"c{connections}"] = {"rps": rate, "requests": count}
            log(f"apache {page.name}: c=1 {figures['c1']['rps']:.1f}/s, c=4 {figures['c4']['rps']:.1f}/s")
            results[page.name] = figures
    finally:
        apache.stop()
    return results


# ---------------------------------------------------------------------------------------------
# Profiles


def profile_page(stage: Stage, office: Office, page: Page, n: int, out: Path) -> list[str]:
    """The top functions (inclusive cost) of one request under callgrind."""
    body = page.body(n)
    data = out.with_suffix(".callgrind")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={data}", str(stage.agendo)],
                   input=body.encode("utf-8"), cwd=stage.folder, env=cgi_environment(office.settings, page.path, body),
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report = subprocess.run(["callgrind_annotate", "--inclusive=yes", str(data)], capture_output=True,
                            text=True).stdout
    out.write_text(report)
    self_report = subprocess.run(["callgrind_annotate", str(data)], capture_output=True, text=True).stdout
    out.with_suffix(".self.txt").write_text(self_report)
    return report.splitlines()


# ---------------------------------------------------------------------------------------------
# The report


def machine_facts() -> dict[str, str]:
    cpu = "unknown"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    memory = next(line.split()[1] for line in Path("/proc/meminfo").read_text().splitlines()
                  if line.startswith("MemTotal"))
    return {"nproc": str(os.cpu_count()), "cpu": cpu, "ram": f"{int(memory) / 1024 / 1024:.1f} GiB",
            "kernel": platform.release(), "load": Path("/proc/loadavg").read_text().split(" ")[0]}


def met(ok: bool) -> str:
    return "met" if ok else "**missed**"


def report(results: dict) -> str:
    facts, pages = results["machine"], results["pages"]
    lines = [
        f"Recorded {results['date']} with `{results['command']}` on {facts['nproc']} × {facts['cpu']}, "
        f"{facts['ram']} RAM, Linux {facts['kernel']} (load average {facts['load']} at the start, "
        f"{results['load_end']} at the end; other work on the machine inflates the figures). "
        f"`agendo`: Release build, {results['agendo_linkage']}. Large demo office: "
        + ", ".join(f"{v} {k}" for k, v in results["offices"]["large"]["counts"].items()) + ".",
        "",
        f"CGI process: median of {results['repeat']} runs after one warm-up run, started by `run_timed` "
        "(fork, exec, wait4). Limit: starting `/bin/true` "
        f"({results['process_ms']:.2f} ms wall, {results['process_cpu_ms']:.2f} ms CPU) plus reading every data "
        "file the request opens (found with strace, read warm from the page cache). CPU: user + system time of "
        "the process (steadier than wall time on a busy machine), with its own limit and ratio.",
        "",
        "| Page | agendo ms | limit ms | ratio | agendo CPU ms | CPU ratio | peak RSS MiB | rows | answer KiB "
        "| data files read (MiB) |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|",
    ]
    for p in pages:
        lines.append(f"| {p['name']} | {p['wall_ms']:.1f} | {p['limit_ms']:.2f} | {p['ratio']:.1f} | "
                     f"{p['cpu_ms']:.1f} | {p['cpu_ratio']:.1f} | "
                     f"{p['rss_mib']:.1f} | {p['rows']} | {p['answer_bytes'] / 1024:.0f} | "
                     f"{len(p['tables'])} files ({p['table_bytes'] / ONE_MIB:.1f}) |")
    apache = results.get("apache")
    if apache:
        base = apache["minimal C CGI"]
        lines += ["", f"Under Apache (private instance, mpm_event + mod_cgid, 127.0.0.1), wrk with 1 thread, "
                  f"at most {results['load_seconds']} s and {results['load_requests']} requests per figure:", "",
                  "| Page | agendo req/s c=1 | agendo req/s c=4 | minimal CGI req/s c=1 | minimal CGI req/s c=4 | "
                  "share c=1 | share c=4 |", "|---|---:|---:|---:|---:|---:|---:|"]
        for p in pages:
            a = apache[p["name"]]
            lines.append(f"| {p['name']} | {a['c1']['rps']:.1f} | {a['c4']['rps']:.1f} | {base['c1']['rps']:.1f} | "
                         f"{base['c4']['rps']:.1f} | {a['c1']['rps'] / base['c1']['rps']:.0%} | "
                         f"{a['c4']['rps'] / base['c4']['rps']:.0%} |")
    growth = results["growth"]
    small, large = results["offices"]["small"]["counts"], results["offices"]["large"]["counts"]
    lines += ["", "Cost growth from the small to the large demo office (`pdxtool demo` offers only these two sizes):",
              "", f"| Page | small ms | large ms | growth | rows small | rows large |", "|---|---:|---:|---:|---:|---:|"]
    for g in growth.values():
        lines.append(f"| {g['name']} | {g['small']['wall_ms']:.1f} | {g['large']['wall_ms']:.1f} | "
                     f"{g['large']['wall_ms'] / g['small']['wall_ms']:.1f}× | {g['small']['rows']} | "
                     f"{g['large']['rows']} |")
    lines.append(f"| (table sizes) | | | | {small['Termin.db']} appointments, {small['customers']} customers | "
                 f"{large['Termin.db']} appointments, {large['customers']} customers |")
    ranges = results["plan_ranges"]
    lines += ["", "Appointment plan of the large office by the length of the shown range:", "",
              "| Range | rows | agendo ms | ms per row |", "|---|---:|---:|---:|"]
    for r in ranges:
        per_row = f"{r['wall_ms'] / r['rows']:.2f}" if r["rows"] else "–"
        lines.append(f"| {r['days']} days | {r['rows']} | {r['wall_ms']:.1f} | {per_row} |")

    # Goals
    worst_ratio = max(pages, key=lambda p: p["ratio"])
    worst_rss = max(pages, key=lambda p: p["rss_mib"])
    ratio_missed = [p["name"] for p in pages if p["ratio"] > GOAL_LIMIT_RATIO]
    rss_missed = [p["name"] for p in pages if p["rss_mib"] >= GOAL_RSS_MIB]
    lines += ["", "| Goal | Result | |", "|---|---|---|",
              f"| every page within {GOAL_LIMIT_RATIO:.0f}× its limit | {met(not ratio_missed)} | worst: "
              f"{worst_ratio['name']} {worst_ratio['ratio']:.1f}×"
              + (f"; missed by {len(ratio_missed)} of {len(pages)} pages" if ratio_missed else "") + " |"]
    if apache:
        base = apache["minimal C CGI"]
        shares = [(p["name"], min(apache[p["name"]][c]["rps"] / base[c]["rps"] for c in ("c1", "c4"))) for p in pages]
        missed = [n for n, s in shares if s < GOAL_APACHE_SHARE]
        worst = min(shares, key=lambda s: s[1])
        lines.append(f"| under Apache at least {GOAL_APACHE_SHARE:.0%} of the minimal CGI's req/s | {met(not missed)} | "
                     f"worst: {worst[0]} {worst[1]:.0%}" + (f"; missed by {len(missed)} of {len(pages)} pages" if missed
                                                            else "") + " |")
    lines.append(f"| peak memory under {GOAL_RSS_MIB:.0f} MiB for every page | {met(not rss_missed)} | largest: "
                 f"{worst_rss['name']} {worst_rss['rss_mib']:.1f} MiB |")
    widest, narrowest = ranges[-1], ranges[0]
    cost_ratio = widest["wall_ms"] / narrowest["wall_ms"]
    row_ratio = (widest["rows"] or 1) / (narrowest["rows"] or 1)
    proportional = cost_ratio > 0.5 * row_ratio
    lines.append(f"| appointment plans cost in proportion to the appointments of the shown range | "
                 f"{met(proportional)} | {narrowest['days']} → {widest['days']} days: rows ×{row_ratio:.0f}, "
                 f"cost ×{cost_ratio:.1f}; small → large office, same range: cost "
                 f"×{growth['plan']['large']['wall_ms'] / growth['plan']['small']['wall_ms']:.1f} |")
    return "\n".join(lines) + "\n"


BEGIN, END = "<!-- whole-requests:begin (written by scripts/bench.sh) -->", "<!-- whole-requests:end -->"


def record(doc: Path, text: str) -> None:
    """Puts the figures between the markers of the section "Whole requests" (made when missing)."""
    old = doc.read_text(encoding="utf-8") if doc.exists() else "# Benchmarks\n"
    block = f"{BEGIN}\n{text}{END}"
    if BEGIN in old and END in old:
        new = old[:old.index(BEGIN)] + block + old[old.index(END) + len(END):]
    else:
        new = old.rstrip("\n") + "\n\n## Whole requests\n\n" + block + "\n"
    doc.write_text(new, encoding="utf-8")


# ---------------------------------------------------------------------------------------------


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", type=Path, required=True, help="folder with agendo and pdxtool (Release)")
    parser.add_argument("--tools", type=Path, required=True, help="folder with run_timed and minimal_cgi")
    parser.add_argument("--work", type=Path, required=True, help="scratch folder (replaced)")
    parser.add_argument("--out", type=Path, required=True, help="folder for results.json, report.md, profiles/")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--load-seconds", type=int, default=8)
    parser.add_argument("--load-requests", type=int, default=2000)
    parser.add_argument("--no-apache", action="store_true")
    parser.add_argument("--main-scale", default="large", choices=["small", "large"],
                        help="the office of the main table (small: to try the harness out quickly)")
    parser.add_argument("--profile", action="store_true", help="callgrind profile of every page (slow)")
    parser.add_argument("--record", type=Path, help="write the figures into this Markdown file")
    parser.add_argument("--command", default="scripts/bench.sh")
    args = parser.parse_args()

    work = args.work.resolve()
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    os.chmod(work, 0o755)
    driver = Driver(args.tools / "run_timed", work)
    results: dict = {"date": dt.date.today().isoformat(), "command": args.command, "machine": machine_facts(),
                     "repeat": args.repeat, "load_seconds": args.load_seconds, "load_requests": args.load_requests}
    ldd = subprocess.run(["ldd", str(args.bin / "agendo")], capture_output=True, text=True).stdout
    results["agendo_linkage"] = ("dynamically linked (" + ", ".join(
        sorted({line.split()[0] for line in ldd.splitlines() if "=>" in line})) + ")") if "=>" in ldd else "statically linked"

    pdxtool = args.bin / "pdxtool"
    small = make_office(pdxtool, work / "office-small", "small")
    large = make_office(pdxtool, work / "office-large", args.main_scale) if args.main_scale == "large" else small
    results["offices"] = {role: {"scale": o.scale, "counts": o.counts, "plan_rows": o.plan_rows,
                                 "customer": o.customer, "customer_rows": o.customer_rows,
                                 "contract_customer": o.contract_customer, "document_address": o.document_address}
                          for role, o in (("large", large), ("small", small))}
    pristine = work / "office-main.pristine"
    shutil.copytree(large.folder, pristine, symlinks=True)

    stage = stage_cgi(work / "scripts", args.bin / "agendo", args.tools / "minimal_cgi")
    process = trivial_process(driver, work, args.repeat)
    results["process_ms"], results["process_cpu_ms"] = process.wall_ms, process.cpu_ms
    log(f"trivial process: {process.wall_ms:.2f} ms wall, {process.cpu_ms:.2f} ms CPU")

    counter = [0]
    today = dt.date.today()
    pages = make_pages(large, today + dt.timedelta(days=400))
    measured = []
    for page in pages:
        result = measure_page(driver, stage, large, page, args.repeat, counter, process, work)
        log(f"{page.name}: {result.wall_ms:.1f} ms, CPU {result.cpu_ms:.1f} ms (limit {result.limit_ms:.2f} ms), "
            f"{result.rss_mib:.1f} MiB, "
            f"{result.rows} rows")
        measured.append(result)
    results["pages"] = [vars(r) for r in measured]

    growth: dict[str, dict] = {}
    small_pages = {p.key: p for p in make_pages(small, today + dt.timedelta(days=400)) if p.key}
    for page, large_result in zip(pages, measured):
        if not page.key:
            continue
        s = measure_page(driver, stage, small, small_pages[page.key], args.repeat, counter, process, work)
        log(f"small office, {s.name}: {s.wall_ms:.1f} ms, {s.rows} rows")
        growth[page.key] = {"name": re.sub(r" \(\d+ active customers\)", "", page.name), "small": vars(s),
                            "large": vars(large_result)}
    results["growth"] = growth

    ranges = []
    for days in (1, 7, 30, 90, 365):
        rows = sum(1 for d, e, _ in large.appointments if e == 1 and today <= d <= today + dt.timedelta(days=days))
        page = Page(f"plan {days} days", "/tessaro", lambda n, days=days: plan_body(today, days),
                    expect_page("<h2>Termine</h2>", min_rows=rows), count_rows(PLAN_ROW))
        r = measure_page(driver, stage, large, page, args.repeat, counter, process, work)
        ranges.append({"days": days, "rows": r.rows, "wall_ms": r.wall_ms})
        log(f"plan {days} days: {r.rows} rows, {r.wall_ms:.1f} ms")
    results["plan_ranges"] = ranges

    if args.profile:
        profiles = args.out / "profiles"
        profiles.mkdir(parents=True, exist_ok=True)
        for page in pages:
            out = profiles / (re.sub(r"[^a-z0-9]+", "-", page.name.lower()).strip("-") + ".txt")
            log(f"callgrind: {page.name} -> {out}")
            profile_page(stage, large, page, counter[0], out)
            counter[0] += 1

    if not args.no_apache:
        # A fresh copy: the saves above changed the office.
        shutil.rmtree(large.folder)
        shutil.copytree(pristine, large.folder, symlinks=True)
        results["apache"] = measure_apache(args, work, stage, large, pages, counter)

    results["load_end"] = Path("/proc/loadavg").read_text().split(" ")[0]
    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "results.json").write_text(json.dumps(results, indent=2, default=str))
    text = report(results)
    (args.out / "report.md").write_text(text)
    print(text)
    if args.record:
        record(args.record, text)
        log(f"figures written into {args.record}")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
