"""A private Apache on 127.0.0.1 serving agendo and the minimal CGI, loaded with wrk."""
from __future__ import annotations

import os
import re
import shutil
import socket
import subprocess
import time
import zlib
import urllib.error
import urllib.request
from pathlib import Path

from cgi_runs import Stage
from common import ACCEPT_ENCODING, LOGIN, SCRIPT_NAME, SOURCE, log
from office import Office
from pages import Page


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Apache:
    """The installation's own configuration (site/conf/httpd.def), filled in as the launcher fills
    it, for a server folder laid out as the installation's: conf/, run/, logs/, htdocs/ and the
    CGI folder scripts/ (the staged one)."""

    def __init__(self, folder: Path, scripts: Path, settings: Path, documents: Path):
        if scripts != folder / "scripts":
            raise ValueError(f"the CGI folder must be {folder / 'scripts'}")
        self.folder = folder
        self.port = free_port()
        self.conf = folder / "conf" / "httpd.conf"
        self.pidfile = folder / "run" / "httpd.pid"
        for sub in ("conf", "run", "logs"):
            (folder / sub).mkdir(parents=True, exist_ok=True)
        if (folder / "htdocs").exists():
            shutil.rmtree(folder / "htdocs")
        shutil.copytree(SOURCE / "site" / "htdocs", folder / "htdocs")
        text = (SOURCE / "site" / "conf" / "httpd.def").read_text(encoding="utf-8")
        # The launcher's replacements, in its order (launcher/server_config.h).
        for placeholder, value in (("/brisel", str(folder)), ("192.168.178.21", "127.0.0.1"),
                                   (":80", f":{self.port}"), ("@TESSARO_CONFIG@", str(settings)),
                                   ("@TESSARO_DOCUMENTS@", str(documents.resolve()).replace('"', '\\"'))):
            text = text.replace(placeholder, value)
        # The web module's state and log folders, and the server's name, as the launcher fills them.
        for sub in ("state", "logs"):
            (folder / sub).mkdir(parents=True, exist_ok=True)
        for placeholder, value in (("@TESSARO_STATE@", str(folder / "state")), ("@TESSARO_LOGS@", str(folder / "logs")),
                                   ("@SERVER_NAME@", "127.0.0.1")):
            text = text.replace(placeholder, value)
        # The installation runs only agendo.exe under /scripts/; the benchmark's own CGIs beside it
        # (the minimal CGI, the reference download) are let run here.
        for program in ("minimal.exe", "reference.exe"):
            text += (f'\nScriptAlias /scripts/{program} "{scripts}/{program}"\n'
                     f'<Directory "{scripts}">\n  <Files "{program}">\n    Require all granted\n  </Files>\n</Directory>\n')
        self.conf.write_text(text, encoding="utf-8")
        self.defines = ["-D", "TessaroAsRoot"] if os.geteuid() == 0 else []
        self.modules = subprocess.run(["/usr/sbin/apache2", "-d", str(folder), "-f", str(self.conf), *self.defines,
                                       "-M"], capture_output=True, text=True).stdout

    def has_module(self, name: str) -> bool:
        return f" {name}_module " in self.modules

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}{path}"

    def start(self) -> None:
        subprocess.run(["/usr/sbin/apache2", "-d", str(self.folder), "-f", str(self.conf), *self.defines, "-k", "start"],
                       check=True)
        for _ in range(100):
            try:
                urllib.request.urlopen(self.url("/index.htm"), timeout=1).read()
                return
            except urllib.error.HTTPError as error:
                raise RuntimeError(f"apache answers /index.htm with {error.code}; see "
                                   f"{self.folder}/logs/error.log") from None
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.1)
        raise RuntimeError(f"apache did not answer on port {self.port}; see {self.folder}/logs/error.log")

    def stop(self) -> None:
        if not self.pidfile.exists():
            return
        subprocess.run(["/usr/sbin/apache2", "-d", str(self.folder), "-f", str(self.conf), *self.defines, "-k", "stop"],
                       check=False,
                       stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                os.kill(int(self.pidfile.read_text().strip()), 0)
            except (FileNotFoundError, ProcessLookupError, ValueError):
                return
            time.sleep(0.1)
        log("apache did not stop within 10 s")


def wrk_script(work: Path, page: Page, limit: int, first: int) -> Path:
    """A wrk script that posts the page's form and stops the thread after `limit` answers (a safety
    bound: the figures come from runs that end by time)."""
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
wrk.headers["Accept-Encoding"] = "{ACCEPT_ENCODING}"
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


def fetch(apache: Apache, url_path: str, page: Page, body: str, encoding: str) -> tuple[str, bytes, str]:
    """Head (as CGI-style text), the bytes on the wire and their Content-Encoding."""
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    if encoding:
        headers["Accept-Encoding"] = encoding
    request = urllib.request.Request(apache.url(url_path), data=body.encode("utf-8"), headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            head = "Status: 200\r\n" + "".join(f"{k}: {v}\r\n" for k, v in answer.headers.items())
            return head, answer.read(), answer.headers.get("Content-Encoding", "")
    except urllib.error.HTTPError as error:
        raise RuntimeError(f"{page.name} over Apache: HTTP {error.code}: {error.read()[:300]!r}") from None


def check_over_http(apache: Apache, url_path: str, page: Page, counter: list[int]) -> dict:
    """Checks the page as a client without compression, one that takes gzip and one that takes
    what a browser takes (a request of its own each, numbered by `counter`); returns the bytes on
    the wire of each."""
    sizes = {}
    for label, encoding in (("identity", ""), ("gzip", "gzip"), ("browser", ACCEPT_ENCODING)):
        body = page.body(counter[0])
        counter[0] += 1
        head, wire, coding = fetch(apache, url_path, page, body, encoding)
        content = zlib.decompress(wire, 16 + zlib.MAX_WBITS) if coding == "gzip" else wire
        if coding in ("gzip", "") or label == "identity":
            problem = page.check(head.encode("latin-1") + b"\r\n" + content)
            if problem:
                raise RuntimeError(f"{page.name} over Apache ({label}): not the expected page: {problem}")
        if label == "identity" and coding:
            raise RuntimeError(f"{page.name} over Apache: compressed ({coding}) for a client that did not ask")
        sizes[label] = {"bytes": len(wire), "encoding": coding}
    return sizes


def measure_apache(args, work: Path, stage: Stage, office: Office, pages: list[Page], counter: list[int]) -> dict:
    apache = Apache(stage.folder.parent, stage.folder, office.settings, office.folder / "post")
    if os.geteuid() == 0:
        for path in (work, stage.folder, office.folder, apache.folder):
            subprocess.run(["chown", "-R", "www-data:www-data", str(path)], check=True)
        subprocess.run(["chown", "www-data:www-data", str(office.settings)], check=True)
    results: dict = {}
    try:
        apache.start()
        results["modules"] = {m: apache.has_module(m) for m in ("deflate", "brotli", "xsendfile")}
        minimal = Page("minimal C CGI", "", lambda n: f"{LOGIN}&Anfrage=Termine",
                       lambda answer: None if b"minimal CGI" in answer else "not the minimal page")
        targets = [(minimal, "/scripts/minimal.exe")] + [(p, SCRIPT_NAME + p.path) for p in pages]
        for page, url_path in targets:
            figures = {"wire": check_over_http(apache, url_path, page, counter)}
            for connections in (1, 4):
                first = counter[0]
                counter[0] += args.load_requests + 100
                script = wrk_script(work, page, args.load_requests, first)
                rate, count, bad = run_wrk(apache.url(url_path), script, connections, args.load_seconds)
                if bad:
                    raise RuntimeError(f"{page.name} under Apache, c={connections}: {bad} of {count} answers failed")
                if count >= args.load_requests:
                    # wrk divides by the whole duration even when the thread stopped early.
                    raise RuntimeError(f"{page.name} under Apache, c={connections}: the request limit "
                                       f"{args.load_requests} was reached before {args.load_seconds} s; raise it")
                figures[f"c{connections}"] = {"rps": rate, "requests": count}
            log(f"apache {page.name}: c=1 {figures['c1']['rps']:.1f}/s, c=4 {figures['c4']['rps']:.1f}/s")
            results[page.name] = figures
    finally:
        apache.stop()
        if (apache.folder / "logs" / "error.log").exists():
            shutil.copy2(apache.folder / "logs" / "error.log", args.out / "apache-error.log")
    return results
