#!/usr/bin/env bash
# Sets up everything the tests need, checks the layout of the C++ files (once enforced), builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test: the unit, page and process
# tests, the end-to-end suites in Debian's chromium (npm's playwright-core, installed here with npm
# ci), a Release build of everything (warnings are errors in both builds), and every fuzz target
# for a short while (TESSARO_FUZZ_SECONDS per target, default 30; 0 skips them); with
# TESSARO_PACKAGE_TEST=1 also the Debian package (tests/package/package_test.sh, as root).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The layout check (scripts/check-format.sh) once the tree has been formatted as a whole, which
# .clang-format-enforced marks.
if [[ -f .clang-format-enforced ]]; then scripts/check-format.sh; fi
(cd tests/e2e && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSARO_SANITIZE=ON -DTESSARO_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 900 -LE e2e) || status=1
# The end-to-end suites with their output (node's test runner closes with "# pass N" / "# fail N");
# screenshots in $build/e2e-artifacts.
(cd "$build" && ctest -L e2e -V --timeout 900) || status=1
# A Release build of everything (in build/, which the package reuses): warnings are errors there
# too, and GCC reports some of them (its flow warnings) only when it optimises.
{ cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build -j"$(nproc)"; } || status=1
# The Debian package installed, started, used and removed on this machine: only when asked
# (TESSARO_PACKAGE_TEST=1, as CI does), since it installs system-wide.
if [[ ${TESSARO_PACKAGE_TEST:-} == 1 ]]; then
  { scripts/package.sh && tests/package/package_test.sh build/tessaro_*.deb build/bin/pdxtool; } || status=1
else
  echo "test: the package test is skipped (TESSARO_PACKAGE_TEST=1 runs it; it installs the package)"
fi
fuzz_seconds=${TESSARO_FUZZ_SECONDS:-30}
if ((fuzz_seconds > 0)); then
  tests/fuzz/run_fuzzers.sh "$fuzz_seconds" || status=1
fi
exit "$status"
