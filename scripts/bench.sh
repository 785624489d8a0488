#!/usr/bin/env bash
# The whole-request benchmark: builds agendo and pdxtool (Release, in build-requests/), makes the large
# demo office and the small one at 1x, 4x and 16x its records in a temporary folder, times every main
# page through the real agendo as a CGI process next to the limits (starting /bin/true, reading the
# page's data files), counts its instructions under callgrind, measures the growth table (the list
# pages at 1x, 4x, 16x), then runs every page under a private Apache on 127.0.0.1 with wrk next to a
# minimal C CGI program, and prints the figures. Takes about 15 minutes after the build.
#
#   scripts/bench.sh [--record] [--quick] [--no-apache] [--no-build] [--build DIR]
#     --record     also write the figures into docs/benchmarks.md (section "Whole requests")
#     --quick      fewer runs, a shorter load, no callgrind (a check that everything works, not figures)
#     --no-apache  skip the part under Apache
#     --no-build   use the programs of the last build as they are
#     --build DIR  the build folder (default build-requests; configured as a Release build)
#
# Results: <build>/whole_request/{report.md,results.json} and profiles/ (callgrind files, their
# reports and summary.md: the top functions and system calls of every page). Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: $0 [--record] [--quick] [--no-apache] [--no-build] [--build DIR]"
record="" no_profile="" no_apache="" no_build="" repeat=7 load_seconds=8 load_requests=20000 build=build-requests
args=("$@")
while (($#)); do
  case $1 in
    --record) record="--record docs/benchmarks.md" ;;
    --quick) repeat=3 load_seconds=2 no_profile="--no-profile" ;;
    --no-apache) no_apache="--no-apache" ;;
    --no-build) no_build=1 ;;
    --build) (($# > 1)) || { echo "$usage" >&2; exit 2; }; build=$2; shift ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done

# The Debian packages the benchmark needs (the build needs GTest: the project's CMake file asks for it).
missing=()
for p in cmake ninja-build g++ libgtest-dev libgmock-dev apache2-bin apache2-utils media-types \
  libapache2-mod-xsendfile wrk strace valgrind \
  python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -z $no_build ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_SANITIZE=OFF -DTESSARO_LAUNCHER=OFF -DTESSARO_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target agendo pdxtool
fi

tools=$build/whole_request
mkdir -p "$tools"
cc -O2 -Wall -Wextra -Werror -o "$tools/run_timed" bench/whole_request/run_timed.c
cc -O2 -Wall -Wextra -Werror -o "$tools/minimal_cgi" bench/whole_request/minimal_cgi.c

# The scratch folder lies where the web server's user can reach it.
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-bench.XXXXXX")
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2086
PYTHONDONTWRITEBYTECODE=1 python3 bench/whole_request/bench.py --bin "$build/bin" --tools "$tools" --work "$work/run" --out "$tools" \
  --repeat "$repeat" --load-seconds "$load_seconds" --load-requests "$load_requests" \
  --command "scripts/bench.sh${args[*]:+ ${args[*]}}" $record $no_profile $no_apache
