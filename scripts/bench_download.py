#!/usr/bin/env python3
"""The 1 MiB download of the whole-request benchmark (scripts/bench.sh) on its own, under the
installation's Apache next to the minimal CGI, with the benchmark's own code and configuration:
requests per second at one and four connections (wrk, as the benchmark runs it) and the server's
CPU time per request (Apache and its CGI children, from /proc), which a busy machine disturbs far
less than the rates. Builds nothing: give it a Release build (scripts/bench.sh builds one in
build-requests/).

  scripts/bench_download.py --bin build-requests/bin [--source .] [--rounds 3] [--no-module]
                            [--reference]
    --no-module  the configuration without mod_xsendfile (agendo sends the bytes itself)
    --reference  also a C CGI that only sends 1 MiB by sendfile (what any CGI pays for that)
"""
import argparse
import datetime as dt
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REFERENCE_CGI = r"""
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
int main(void) {
  char sink[4096];
  while (read(0, sink, sizeof sink) > 0) {}
  int fd = open(getenv("REFERENCE_FILE"), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  printf("Status: 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: %lld\r\n\r\n", (long long)st.st_size);
  fflush(stdout);
  for (off_t left = st.st_size; left > 0;) {
    ssize_t sent = sendfile(1, fd, NULL, left);
    if (sent <= 0) return 1;
    left -= sent;
  }
  return 0;
}
"""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", type=Path, required=True, help="folder with a Release agendo and pdxtool")
    parser.add_argument("--source", type=Path, default=Path(__file__).resolve().parents[1])
    parser.add_argument("--work", type=Path)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--load-seconds", type=int, default=8)
    parser.add_argument("--load-requests", type=int, default=20000)
    parser.add_argument("--no-module", action="store_true")
    parser.add_argument("--reference", action="store_true")
    args = parser.parse_args()
    args.out = Path(tempfile.gettempdir())
    sys.path.insert(0, str(args.source.resolve() / "bench" / "whole_request"))
    import apache as A  # noqa: E402 (the benchmark's own modules, from --source)
    from cgi_runs import stage_cgi
    from common import LOGIN
    from office import make_office
    from pages import Page, make_pages

    work = (args.work or Path(tempfile.mkdtemp(prefix="tessaro-bench-download."))).resolve()
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    os.chmod(work, 0o755)
    tools = work / "tools"
    tools.mkdir()
    subprocess.run(["cc", "-O2", "-o", str(tools / "minimal_cgi"),
                    str(args.source / "bench/whole_request/minimal_cgi.c")], check=True)
    (tools / "reference.c").write_text(REFERENCE_CGI)
    subprocess.run(["cc", "-O2", "-o", str(tools / "reference_cgi"), str(tools / "reference.c")], check=True)
    office = make_office(args.bin.resolve() / "pdxtool", work / "office-large", "large")
    stage = stage_cgi(work / "scripts", args.bin.resolve() / "agendo", tools / "minimal_cgi")
    shutil.copy(tools / "reference_cgi", stage.folder / "reference.exe")
    download = next(p for p in make_pages(office, dt.date.today() + dt.timedelta(days=400))
                    if p.name.startswith("download"))
    apache = A.Apache(stage.folder.parent, stage.folder, office.settings, office.folder / "post")
    conf = apache.conf.read_text()
    if args.no_module:
        conf = conf.replace("mod_xsendfile.so", "mod_xsendfile-absent.so")
    reference_file = next(f for f in (office.folder / "post").iterdir() if f.stat().st_size == 1 << 20)
    conf += f'\nSetEnv REFERENCE_FILE "{reference_file}"\n'
    apache.conf.write_text(conf)
    if os.geteuid() == 0:
        for path in (work, stage.folder, office.folder, apache.folder):
            subprocess.run(["chown", "-R", "www-data:www-data", str(path)], check=True)
        subprocess.run(["chown", "www-data:www-data", str(office.settings)], check=True)

    tick = os.sysconf("SC_CLK_TCK")

    def server_cpu() -> float:
        """CPU seconds of the server's processes and of the children they reaped."""
        total = 0
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                command = Path(f"/proc/{pid}/cmdline").read_bytes()
                if str(apache.folder).encode() not in command or b"apache2" not in command:
                    continue
                fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
                total += sum(int(fields[i]) for i in (11, 12, 13, 14))
            except OSError:
                pass
        return total / tick

    minimal = Page("minimal C CGI", "", lambda n: f"{LOGIN}&Anfrage=Termine",
                   lambda answer: None if b"minimal CGI" in answer else "not the minimal page")
    reference = Page("C CGI sending 1 MiB", "", lambda n: LOGIN, lambda answer: None)
    targets = [(minimal, "/scripts/minimal.exe"), (download, "/scripts/agendo.exe" + download.path)]
    if args.reference:
        targets.insert(1, (reference, "/scripts/reference.exe"))
    results = {"date": dt.date.today().isoformat(), "module": not args.no_module, "rounds": []}
    counter = [0]
    try:
        apache.start()
        for page, path in targets:
            if page is not reference:
                A.check_over_http(apache, path, page, counter)
        for round_number in range(args.rounds):
            figures = {}
            for page, path in targets:
                for connections in (1, 4):
                    script = A.wrk_script(work, page, args.load_requests, counter[0])
                    counter[0] += args.load_requests + 100
                    before = server_cpu()
                    rate, count, bad = A.run_wrk(apache.url(path), script, connections, args.load_seconds)
                    time.sleep(0.5)  # the last children reaped
                    if bad or not count:
                        raise RuntimeError(f"{page.name}, c={connections}: {bad} of {count} answers failed")
                    cpu_ms = 1000 * (server_cpu() - before) / count
                    figures[f"{page.name} c={connections}"] = {"rps": rate, "requests": count, "cpu_ms": cpu_ms}
                    print(f"round {round_number}: {page.name} c={connections}: {rate:.1f}/s, "
                          f"{cpu_ms:.2f} ms CPU per request", file=sys.stderr, flush=True)
            results["rounds"].append(figures)
    finally:
        apache.stop()
        subprocess.run(["uptime"], stderr=subprocess.DEVNULL, stdout=sys.stderr)
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print(json.dumps(results, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
