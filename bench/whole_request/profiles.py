"""Where a request spends its work: callgrind reports and the system calls of one request."""
from __future__ import annotations

import re
import subprocess
from pathlib import Path

from cgi_runs import Stage, cgi_environment
from common import ONE_MIB
from office import Office
from pages import Page


def top_functions(report: str, count: int) -> list[str]:
    """The first `count` function lines of a callgrind_annotate report, as "percent function"."""
    lines = []
    for line in report.splitlines():
        match = re.match(r"\s*([\d,]+) \(\s*([\d.]+)%\)\s+(?:\*\s+)?(.+?)(?: \[.*\])?$", line)
        if match and ":" in match.group(3) and "PROGRAM TOTALS" not in line:
            lines.append(f"{match.group(2):>6}%  {match.group(3).split(':', 1)[1]}")
        if len(lines) == count:
            break
    return lines


def io_summary(stage: Stage, office: Office, page: Page, n: int, work: Path) -> str:
    """Bytes read and written and the most frequent system calls of one request (strace)."""
    trace = work / "io-trace.txt"
    body = page.body(n)
    subprocess.run(["strace", "-f", "-qq", "-o", str(trace), str(stage.agendo)],
                   input=body.encode("utf-8"), cwd=stage.folder, env=cgi_environment(office.settings, page.path, body),
                   check=True, stdout=subprocess.DEVNULL)
    calls: dict[str, int] = {}
    volume = {"read": 0, "write": 0}
    for line in trace.read_text(errors="replace").splitlines():
        # "pid name(args) = result", or the second half of a call another thread interrupted:
        # "pid <... name resumed>args) = result".
        match = re.match(r"\d+\s+(?:<\.\.\. (\w+) resumed>|(\w+)\().*\) += (-?\w+)", line)
        if not match:
            continue
        name, result = match.group(1) or match.group(2), match.group(3)
        calls[name] = calls.get(name, 0) + 1
        size = int(result) if result.lstrip("-").isdigit() else 0
        if name in ("read", "pread64") and size > 0:
            volume["read"] += size
        if name in ("write", "pwrite64") and size > 0:
            volume["write"] += size
    counts = ", ".join(f"{k} {v}" for k, v in sorted(calls.items(), key=lambda kv: -kv[1])[:12])
    return (f"read {volume['read'] / ONE_MIB:.1f} MiB, written {volume['write'] / ONE_MIB:.1f} MiB "
            f"(stdout included); system calls: {sum(calls.values())}, most frequent: {counts}")


def callgrind(stage: Stage, office: Office, page: Page, n: int, data: Path) -> int:
    """Runs request n of the page under callgrind, writing `data`; returns its instruction count
    (user space, the dynamic loader included). Unlike times, the count does not depend on what
    else the machine is doing."""
    body = page.body(n)
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={data}", str(stage.agendo)],
                   input=body.encode("utf-8"), cwd=stage.folder, env=cgi_environment(office.settings, page.path, body),
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for line in data.read_text(errors="replace").splitlines():
        if line.startswith(("totals:", "summary:")):
            return int(line.split()[1])
    raise RuntimeError(f"no totals in {data}")


def profile_summary(page: Page, data: Path, instructions: int, io: str) -> str:
    """Markdown: the page's instruction count, its system calls and its top functions; the full
    callgrind_annotate reports beside `data`."""
    inclusive = subprocess.run(["callgrind_annotate", "--inclusive=yes", str(data)], capture_output=True,
                               text=True).stdout
    exclusive = subprocess.run(["callgrind_annotate", str(data)], capture_output=True, text=True).stdout
    data.with_suffix(".inclusive.txt").write_text(inclusive)
    data.with_suffix(".self.txt").write_text(exclusive)
    text = [f"### {page.name}", "", f"Instructions: {instructions:,}; {io}", "", "Inclusive:", "```",
            *top_functions(inclusive, 25), "```", "Self:", "```", *top_functions(exclusive, 15), "```", ""]
    return "\n".join(text)
