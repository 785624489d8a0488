"""Instructions (callgrind) of one request per read-only page, for several agendo builds, on one
large demo office: a measure that the machine's load does not move.

usage: python3 bench/whole_request/instructions.py PDXTOOL NAME=AGENDO [NAME=AGENDO ...]
Each AGENDO is <tree>/<build>/bin/agendo; the pages use the templates of its <tree>/site.
"""
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from office import make_office
from common import LOGIN, quote
from cgi_runs import cgi_environment

pdxtool = Path(sys.argv[1])
builds = {name: Path(path) for name, path in (a.split("=", 1) for a in sys.argv[2:])}
work = Path("/tmp/tessaro-instructions")
office = make_office(pdxtool, work / "daten", "large")
page_list = [
    ("login page", "/root", ""),
    ("appointment plan", "/tessaro", f"{LOGIN}&Anfrage=Termine"),
    ("customer list", "/tessaro", f"{LOGIN}&Anfrage=Kunden"),
    ("customer page", "/tessaro", f"{LOGIN}&Kunde={office.customer}"),
    ("address list", "/tessaro", f"{LOGIN}&Anfrage=Adressen"),
    ("contract list", "/tessaro", f"{LOGIN}&Anfrage={quote('Verträge')}&LftNr={office.contract_customer}"),
    ("contract form", "/tessaro", f"{LOGIN}&Vertrag={office.contract_number}&LftNr={office.contract_customer}"),
    ("document list", "/tessaro", f"{LOGIN}&Anfrage=Dokumente&LftNr={office.document_address}"),
]
results = {}
for name, agendo in builds.items():
    source = agendo.resolve().parent.parent.parent
    stage = work / f"cgi-{name}"
    if stage.exists():
        shutil.rmtree(stage)
    stage.mkdir(parents=True)
    shutil.copytree(source / "site" / "scripts" / "formulare", stage / "formulare")
    shutil.copy2(agendo, stage / "agendo.exe")
    for page, path, body in page_list:
        env = cgi_environment(office.settings, path, body)
        run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", str(stage / "agendo.exe")],
                             input=body.encode(), env=env, cwd=stage, capture_output=True)
        m = re.search(r"Collected : (\d+)", run.stderr.decode())
        status = re.search(rb"^Status: (\d+)", run.stdout, re.M)
        results[(name, page)] = (int(m.group(1)) if m else None, status.group(1).decode() if status else "200", len(run.stdout))
names = list(builds)
print("| page | " + " | ".join(f"{n} (M instr.)" for n in names) + " |")
print("|---|" + "---:|" * len(names))
for page, _, _ in page_list:
    cells = []
    for n in names:
        ir, st, size = results[(n, page)]
        cells.append(f"{ir/1e6:.2f}" + ("" if st == "200" else f" (status {st})"))
    print(f"| {page} | " + " | ".join(cells) + " |")
