#!/usr/bin/env bash
# Builds, makes a demo office if no data folder is configured, starts the web server, prints the
# address to open.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
echo "not wired up yet: the web server start comes with the launcher" >&2
exit 1
