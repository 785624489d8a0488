#!/usr/bin/env python3
"""Whole-request benchmark of agendo: every main page through the real CGI program, next to the
limits of the machine (starting a trivial process, reading the page's data files), under a private
Apache with a load generator, and the cost growth with the size of the office (the small demo office
at 1x, 4x and 16x its records).

Started by scripts/bench.sh, which builds the programs first. Standard library only.
"""
from __future__ import annotations

import argparse
import datetime as dt
import json
import os
import re
import shutil
import signal
import subprocess
import sys
from pathlib import Path

from apache import measure_apache
from cgi_runs import Driver, PageResult, measure_page, stage_cgi, trivial_process
from common import GROWTH_FACTORS, log
from office import appointments_between, make_office
from pages import make_pages, plan_range_pages
from profiles import callgrind, io_summary, profile_summary
from report import machine_facts, record, report


def slug(name: str) -> str:
    return re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")


def linkage(program: Path) -> str:
    ldd = subprocess.run(["ldd", str(program)], capture_output=True, text=True).stdout
    libraries = sorted({line.split()[0] for line in ldd.splitlines() if "=>" in line})
    return f"dynamically linked ({', '.join(libraries)})" if libraries else "statically linked"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", type=Path, required=True, help="folder with agendo and pdxtool (Release)")
    parser.add_argument("--tools", type=Path, required=True, help="folder with run_timed and minimal_cgi")
    parser.add_argument("--work", type=Path, required=True, help="scratch folder (replaced)")
    parser.add_argument("--out", type=Path, required=True, help="folder for results.json, report.md, profiles/")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--load-seconds", type=int, default=8)
    parser.add_argument("--load-requests", type=int, default=20000, help="safety bound of one load run")
    parser.add_argument("--no-apache", action="store_true")
    parser.add_argument("--no-profile", action="store_true", help="skip callgrind (instruction counts, profiles)")
    parser.add_argument("--main-scale", default="large", choices=["small", "large"],
                        help="the office of the main table (small: to try the harness out quickly)")
    parser.add_argument("--record", type=Path, help="write the figures into this Markdown file")
    parser.add_argument("--command", default="scripts/bench.sh")
    args = parser.parse_args()
    args.bin, args.tools, args.out = args.bin.resolve(), args.tools.resolve(), args.out.resolve()
    profiling = not args.no_profile

    work = args.work.resolve()
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    os.chmod(work, 0o755)
    profiles = args.out / "profiles"
    if profiles.exists():
        shutil.rmtree(profiles)
    profiles.mkdir(parents=True)
    driver = Driver(args.tools / "run_timed", work)
    results: dict = {"date": dt.date.today().isoformat(), "command": args.command, "machine": machine_facts(),
                     "repeat": args.repeat, "load_seconds": args.load_seconds, "load_requests": args.load_requests,
                     "agendo_linkage": linkage(args.bin / "agendo")}

    pdxtool = args.bin / "pdxtool"
    small = make_office(pdxtool, work / "office-small", "small")
    large = make_office(pdxtool, work / "office-large", "large") if args.main_scale == "large" else small
    grown = {factor: small if factor == 1 else make_office(pdxtool, work / f"office-{factor}x", "small", factor)
             for factor in GROWTH_FACTORS}
    offices = {"large": large, "small": small} | {f"{factor}x": o for factor, o in grown.items() if factor != 1}
    results["offices"] = {role: {"scale": o.scale, "counts": o.counts, "plan_rows": o.plan_rows,
                                 "customer": o.customer, "customer_rows": o.customer_rows,
                                 "contract_customer": o.contract_customer, "document_address": o.document_address}
                          for role, o in offices.items()}
    results["growth_factors"] = list(GROWTH_FACTORS)
    pristine = work / "office-main.pristine"
    shutil.copytree(large.folder, pristine, symlinks=True)

    stage = stage_cgi(work / "scripts", args.bin / "agendo", args.tools / "minimal_cgi")
    process = trivial_process(driver, work, args.repeat)
    results["process_ms"], results["process_cpu_ms"] = process.wall_ms, process.cpu_ms
    log(f"trivial process: {process.wall_ms:.2f} ms wall, {process.cpu_ms:.2f} ms CPU")

    counter = [0]  # numbers the requests, so that every appointment save gets a key of its own

    def measure(office, page) -> PageResult:
        result = measure_page(driver, stage, office, page, args.repeat, counter, work)
        if profiling:
            data = profiles / f"{office.scale}-{slug(page.name)}.callgrind"
            result.instructions = callgrind(stage, office, page, counter[0], data)
            counter[0] += 1
        log(f"{office.scale} office, {page.name}: {result.wall_ms:.1f} ms, CPU {result.cpu_ms:.1f} ms "
            f"(limit {result.limit_ms:.2f} ms), {result.rss_mib:.1f} MiB, {result.rows} rows, "
            f"{result.instructions / 1e6:.1f} M instructions")
        return result

    today = dt.date.today()
    save_day = today + dt.timedelta(days=400)  # saved appointments stay out of the plans' ranges
    pages = make_pages(large, save_day)
    measured = [measure(large, page) for page in pages]
    results["pages"] = [vars(r) for r in measured]

    # The growth table: the keyed pages on the small office and on it grown (factor -> page).
    grown_pages = {factor: {p.key: p for p in make_pages(office, save_day) if p.key} for factor, office in grown.items()}
    results["growth"] = {
        page.key: {"name": re.sub(r" \(\d+ active customers\)", "", page.name),
                   "sizes": {str(factor): vars(measure(grown[factor], grown_pages[factor][page.key]))
                             for factor in GROWTH_FACTORS}}
        for page in pages if page.key}

    default_range = (today, today + dt.timedelta(days=30))
    for role, office in offices.items():
        results["offices"][role]["range_appointments"] = appointments_between(office, *default_range)
    results["plan_ranges"] = [dict(vars(measure(large, page)), range=label, range_appointments=total)
                              for label, total, page in plan_range_pages(large, today)]

    if profiling:
        summary = []
        for page, result in zip(pages, measured):
            data = profiles / f"{large.scale}-{slug(page.name)}.callgrind"
            summary.append(profile_summary(page, data, result.instructions,
                                           io_summary(stage, large, page, counter[0], work)))
            counter[0] += 1
        (profiles / "summary.md").write_text("\n".join(summary))

    if not args.no_apache:
        # A fresh copy: the saves above changed the office.
        shutil.rmtree(large.folder)
        shutil.copytree(pristine, large.folder, symlinks=True)
        results["apache"] = measure_apache(args, work, stage, large, pages, counter)

    results["load_end"] = Path("/proc/loadavg").read_text().split(" ")[0]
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
