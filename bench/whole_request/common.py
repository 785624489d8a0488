"""What every part of the whole-request benchmark shares: names, the demo login, small helpers."""
from __future__ import annotations

import datetime as dt
import re
import sys
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
ONE_MIB = 1 << 20
SCRIPT_NAME = "/scripts/agendo.exe"
DEMO_USER, DEMO_PASSWORD = "DEMO", "GAST"
LOGIN = f"Benutzer={DEMO_USER}&Password={DEMO_PASSWORD}"
PLAN_ROW = re.compile(r'name="Kunde"')

# The growth table: the small demo office and the same office grown by these factors.
GROWTH_FACTORS = (1, 4, 16)

# Goals the figures are compared with.
GOAL_LIMIT_RATIO = 3.0
GOAL_APACHE_SHARE = 0.60
GOAL_DOWNLOAD_SHARE = 0.80   # the download of 1 MiB under Apache
GOAL_WIRE_RATIO = 5.0        # list pages: bytes produced / bytes on the wire for a client taking gzip

# What the load generator says it accepts, as a browser does.
ACCEPT_ENCODING = "gzip, deflate, br"
GOAL_RSS_MIB = 64.0


def log(text: str) -> None:
    print(f"bench: {text}", file=sys.stderr, flush=True)


def quote(text: str) -> str:
    return urllib.request.quote(text, safe="")


def german_date(day: dt.date) -> str:
    return day.strftime("%d.%m.%Y")
