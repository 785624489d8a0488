"""agendo started as a CGI process, timed by run_timed, next to the limits of the machine."""
from __future__ import annotations

import os
import re
import shutil
import statistics
import subprocess
from dataclasses import dataclass
from pathlib import Path

from common import SCRIPT_NAME, SOURCE
from office import Office
from pages import Page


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
    instructions: int = 0  # callgrind's count, 0 when not profiled


def measure_page(driver: Driver, stage: Stage, office: Office, page: Page, repeat: int, counter: list[int],
                 work: Path) -> PageResult:
    answer = work / "answer.bin"
    files = files_opened(stage, office, page, counter[0], work)
    counter[0] += 1
    walls: list[float] = []
    cpus: list[float] = []
    rss: list[int] = []
    reads: list[float] = []
    starts: list[Run] = []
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
            # The limit is timed in turn with the page, after each of its runs, so that both see the
            # machine alike (on a shared machine times move by a fifth from one minute to the next,
            # and a limit timed after all runs of a page could meet another minute than they did).
            reads.append(driver.read(files, 1))
            starts.extend(trivial_runs(driver, work, 3))
    read_ms = statistics.median(reads)
    process_ms = statistics.median(r.wall_ms for r in starts)
    process_cpu_ms = statistics.median(r.cpu_ms for r in starts)
    wall, cpu = statistics.median(walls), statistics.median(cpus)
    limit, cpu_limit = process_ms + read_ms, process_cpu_ms + read_ms
    return PageResult(
        name=page.name, wall_ms=wall, wall_min_ms=min(walls), cpu_ms=cpu, rss_mib=max(rss) / 1024.0,
        rows=page.rows(last),
        answer_bytes=len(last.partition(b"\r\n\r\n")[2]),
        tables=[str(f.relative_to(office.folder.resolve())) for f in files],
        table_bytes=sum(f.stat().st_size for f in files), read_ms=read_ms, process_ms=process_ms,
        limit_ms=limit, ratio=wall / limit, cpu_limit_ms=cpu_limit, cpu_ratio=cpu / cpu_limit)


def trivial_runs(driver: Driver, work: Path, count: int) -> list[Run]:
    return [driver.run(["/bin/true"], {"PATH": "/usr/bin:/bin"}, work) for _ in range(count)]


def trivial_process(driver: Driver, work: Path, repeat: int) -> Run:
    """The median wall and CPU time of starting /bin/true."""
    runs = trivial_runs(driver, work, repeat * 3)
    return Run(statistics.median(r.wall_ms for r in runs), statistics.median(r.cpu_ms for r in runs),
               max(r.rss_kib for r in runs), 0)
