#!/usr/bin/env bash
# Runs one end-to-end suite with node's test runner (its TAP output ends with "# pass N" and
# "# fail N"). Skips (exit 77) when playwright-core is not installed: run `npm ci` in tests/e2e.
#
# usage: run_suite.sh SUITE.test.mjs   (TESSARO_BIN names the folder of the built programs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ ! -d $here/node_modules/playwright-core ]]; then
  echo "SKIP: playwright-core is not installed (cd tests/e2e && npm ci)"
  exit 77
fi
cd "$here"
exec node --test --test-reporter=tap "$1"
