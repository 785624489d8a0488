"""The figures as Markdown, and their place in docs/benchmarks.md."""
from __future__ import annotations

import os
import platform
from pathlib import Path

from common import (ACCEPT_ENCODING, GOAL_APACHE_SHARE, GOAL_DOWNLOAD_SHARE, GOAL_LIMIT_RATIO, GOAL_RSS_MIB,
                    GOAL_WIRE_RATIO, ONE_MIB)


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


class Work:
    """The page's own work: instructions (callgrind) above the login page's when counted, else CPU
    time above it. The login page is the floor: process, module set-up and a template, no table."""

    def __init__(self, floor: dict):
        self.counted = floor["instructions"] > 0
        self.floor = floor
        self.unit = "M instructions" if self.counted else "CPU ms"

    def total(self, r: dict) -> float:
        return r["instructions"] / 1e6 if self.counted else r["cpu_ms"]

    def above(self, r: dict) -> float:
        return max(self.total(r) - self.total(self.floor), 0.01)


def header(results: dict) -> list[str]:
    facts = results["machine"]
    return [
        f"Recorded {results['date']} with `{results['command']}` on {facts['nproc']} × {facts['cpu']}, "
        f"{facts['ram']} RAM, Linux {facts['kernel']}; load average {facts['load']} at the start and "
        f"{results['load_end']} at the end (the machine is shared: other work inflates times, not instruction "
        f"counts). `agendo`: Release build, {results['agendo_linkage']}. Large demo office: "
        + ", ".join(f"{v} {k}" for k, v in results["offices"]["large"]["counts"].items()) + ".",
        "",
        f"CGI process: median of {results['repeat']} runs after one warm-up run, started by `run_timed` "
        "(fork, exec, wait4). Limit: starting `/bin/true` "
        f"({results['process_ms']:.2f} ms wall, {results['process_cpu_ms']:.2f} ms CPU at the start) plus reading "
        "every data file the request opens (found with strace, read warm from the page cache), both timed in "
        "turn with the page: after each of its runs, one read of the files and three starts of `/bin/true`. "
        "CPU: user + system time of "
        "the process, with its own limit and ratio. Instructions: callgrind's count of one request (user space, "
        "start-up and any dynamic loading included).",
    ]


def page_table(pages: list[dict]) -> list[str]:
    lines = ["", "| Page | agendo ms | limit ms | ratio | agendo CPU ms | CPU ratio | M instructions | peak RSS MiB "
             "| rows | answer KiB | data files read (MiB) |", "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
    for p in pages:
        lines.append(f"| {p['name']} | {p['wall_ms']:.1f} | {p['limit_ms']:.2f} | {p['ratio']:.1f} | "
                     f"{p['cpu_ms']:.1f} | {p['cpu_ratio']:.1f} | {p['instructions'] / 1e6:.1f} | "
                     f"{p['rss_mib']:.1f} | {p['rows']} | {p['answer_bytes'] / 1024:.0f} | "
                     f"{len(p['tables'])} files ({p['table_bytes'] / ONE_MIB:.1f}) |")
    return lines


def is_list(page: dict) -> bool:
    return page["name"].startswith(("customer list", "address list"))


def is_download(page: dict) -> bool:
    return page["name"].startswith("download")


def apache_table(results: dict) -> list[str]:
    apache, base = results["apache"], results["apache"]["minimal C CGI"]
    modules = apache.get("modules", {})
    loaded = ", ".join(name for name, there in modules.items() if there) or "none"
    lines = ["", f"Under Apache (private instance with the installation's configuration `site/conf/httpd.def` filled "
             f"in as the launcher does: mpm_event + mod_cgid, 127.0.0.1; of compression and downloads the modules "
             f"{loaded}), wrk with 1 thread sending `Accept-Encoding: {ACCEPT_ENCODING}` as a browser does, "
             f"{results['load_seconds']} s per figure (bounded to {results['load_requests']} requests), every answer "
             "status 200. Bytes: the answer's body as produced (a client that takes no compression) and on the "
             "wire for a client that takes gzip and for one that takes what a browser takes:", "",
             "| Page | agendo req/s c=1 | agendo req/s c=4 | minimal CGI req/s c=1 | minimal CGI req/s c=4 | "
             "share c=1 | share c=4 | produced KiB | gzip KiB | browser KiB (encoding) | produced / gzip |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for p in results["pages"]:
        a = apache[p["name"]]
        wire = a.get("wire", {})
        produced, gzip, browser = (wire.get(k, {}).get("bytes", 0) for k in ("identity", "gzip", "browser"))
        coding = wire.get("browser", {}).get("encoding", "") or "none"
        lines.append(f"| {p['name']} | {a['c1']['rps']:.1f} | {a['c4']['rps']:.1f} | {base['c1']['rps']:.1f} | "
                     f"{base['c4']['rps']:.1f} | {a['c1']['rps'] / base['c1']['rps']:.0%} | "
                     f"{a['c4']['rps'] / base['c4']['rps']:.0%} | {produced / 1024:.1f} | {gzip / 1024:.1f} | "
                     f"{browser / 1024:.1f} ({coding}) | {produced / max(gzip, 1):.1f} |")
    return lines


def office_role(factor: int) -> str:
    return "small" if factor == 1 else f"{factor}x"


def growth_tables(results: dict, work: Work) -> list[str]:
    factors = results["growth_factors"]
    small = results["offices"]["small"]["counts"]
    sizes = [f"{f}×" for f in factors]
    lines = ["", "Cost growth with the size of the office: the small demo office (" +
             ", ".join(f"{v} {k}" for k, v in small.items()) + ") and the same office grown to "
             + " and ".join(sizes[1:]) + " its records (`pdxtool demo --factor N`: every table but the "
             "companies and the journal, the demo user's own appointments staying as they are). The page's "
             f"own work: {work.unit} above the login page ({work.total(work.floor):.1f}); growth: of the own "
             f"work against 1×:", "",
             "| Page | " + " | ".join(f"{s} ms" for s in sizes) + " | " +
             " | ".join(f"{s} {work.unit}" for s in sizes) + " | " +
             " | ".join(f"growth {s}" for s in sizes[1:]) + " | rows " + " / ".join(sizes) + " |",
             "|---|" + "---:|" * (3 * len(factors) - 1) + "---:|"]
    for g in results["growth"].values():
        runs = [g["sizes"][str(f)] for f in factors]
        base = work.above(runs[0])
        lines.append(f"| {g['name']} | " + " | ".join(f"{r['wall_ms']:.1f}" for r in runs) + " | " +
                     " | ".join(f"{work.total(r):.1f}" for r in runs) + " | " +
                     " | ".join(f"{work.above(r) / base:.1f}×" for r in runs[1:]) + " | " +
                     " / ".join(str(r["rows"]) for r in runs) + " |")
    lines += ["", "Appointment plan of the large office by the length of the shown range (rows: the demo user's "
              "appointments shown; in the range: the appointments of all employees in those days):", "",
              f"| Range | rows | in the range | agendo ms | CPU ms | {work.unit} above login | per appointment "
              "in the range (k) |", "|---|---:|---:|---:|---:|---:|---:|"]
    for r in results["plan_ranges"]:
        per = f"{work.above(r) * 1000 / r['range_appointments']:.1f}" if r["range_appointments"] else "–"
        lines.append(f"| {r['range']} | {r['rows']} | {r['range_appointments']} | {r['wall_ms']:.1f} | "
                     f"{r['cpu_ms']:.1f} | {work.above(r):.1f} | {per} |")
    return lines


def goal_table(results: dict, work: Work) -> list[str]:
    pages = results["pages"]
    worst_ratio = max(pages, key=lambda p: p["ratio"])
    worst_rss = max(pages, key=lambda p: p["rss_mib"])
    ratio_missed = [p["name"] for p in pages if p["ratio"] > GOAL_LIMIT_RATIO]
    rss_missed = [p["name"] for p in pages if p["rss_mib"] >= GOAL_RSS_MIB]
    missed_list = lambda names: f"; missed by {len(names)} of {len(pages)} pages ({', '.join(names)})" if names else ""
    lines = ["", "| Goal | Result | |", "|---|---|---|",
             f"| every page within {GOAL_LIMIT_RATIO:.0f}× its limit | {met(not ratio_missed)} | worst: "
             f"{worst_ratio['name']} {worst_ratio['ratio']:.1f}×{missed_list(ratio_missed)} |"]
    if "apache" in results:
        apache, base = results["apache"], results["apache"]["minimal C CGI"]
        shares = [(p["name"], min(apache[p["name"]][c]["rps"] / base[c]["rps"] for c in ("c1", "c4"))) for p in pages]
        missed = [n for n, s in shares if s < GOAL_APACHE_SHARE]
        worst = min(shares, key=lambda s: s[1])
        lines.append(f"| under Apache at least {GOAL_APACHE_SHARE:.0%} of the minimal CGI's req/s (c=1 and c=4) | "
                     f"{met(not missed)} | worst: {worst[0]} {worst[1]:.0%}{missed_list(missed)} |")
        for p in (p for p in pages if is_download(p)):
            share = dict(shares)[p["name"]]
            lines.append(f"| {p['name']} under Apache at least {GOAL_DOWNLOAD_SHARE:.0%} of the minimal CGI's req/s "
                         f"(c=1 and c=4) | {met(share >= GOAL_DOWNLOAD_SHARE)} | {share:.0%} |")
        wire_ratios = []
        for p in (p for p in pages if is_list(p)):
            wire = apache[p["name"]].get("wire", {})
            produced, gzip = wire.get("identity", {}).get("bytes", 0), wire.get("gzip", {}).get("bytes", 0)
            wire_ratios.append((p["name"], produced / max(gzip, 1)))
        if wire_ratios:
            least = min(wire_ratios, key=lambda r: r[1])
            lines.append(f"| list pages at least {GOAL_WIRE_RATIO:.0f}× smaller on the wire than produced (gzip) | "
                         f"{met(least[1] >= GOAL_WIRE_RATIO)} | " +
                         ", ".join(f"{name} {ratio:.1f}×" for name, ratio in wire_ratios) + " |")
    lines.append(f"| peak memory under {GOAL_RSS_MIB:.0f} MiB for every page | {met(not rss_missed)} | largest: "
                 f"{worst_rss['name']} {worst_rss['rss_mib']:.1f} MiB{missed_list(rss_missed)} |")
    # The plan's own work should follow the rows it shows, not the size of the appointment table.
    plan = results["growth"]["plan"]["sizes"]
    least, most = results["growth_factors"][0], results["growth_factors"][-1]
    smaller, bigger = results["offices"][office_role(least)], results["offices"][office_role(most)]
    work_growth = work.above(plan[str(most)]) / work.above(plan[str(least)])
    row_growth = max(plan[str(most)]["rows"], 1) / max(plan[str(least)]["rows"], 1)
    range_growth = bigger["range_appointments"] / max(smaller["range_appointments"], 1)
    first, last = results["plan_ranges"][0], results["plan_ranges"][-1]
    lines.append(f"| appointment plans cost in proportion to the appointments of the shown range | "
                 f"{met(work_growth <= 2 * max(range_growth, 1))} | default range, {least}× → {most}× office: rows "
                 f"shown ×{row_growth:.1f}, appointments in the range ×{range_growth:.1f}, appointment table "
                 f"×{bigger['counts']['Termin.db'] / smaller['counts']['Termin.db']:.0f}, own work "
                 f"×{work_growth:.1f}; large office, "
                 f"{first['range']} → {last['range']}: own work {work.above(first):.1f} → {work.above(last):.1f} "
                 f"{work.unit} |")
    return lines


def report(results: dict) -> str:
    work = Work(results["pages"][0])
    lines = header(results) + page_table(results["pages"])
    if "apache" in results:
        lines += apache_table(results)
    lines += growth_tables(results, work) + goal_table(results, work)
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
