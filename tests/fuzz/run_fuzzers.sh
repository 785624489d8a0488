#!/usr/bin/env bash
# Builds every libFuzzer target of the project with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own, and runs each for a while, starting from
# its corpus in the repository. A crash, a sanitizer report, a leak or a hang fails the run; the
# input that did it is kept in <build>/fuzz-artifacts/.
#
# usage: tests/fuzz/run_fuzzers.sh [SECONDS_PER_TARGET] [--merge]
#   SECONDS_PER_TARGET  default 30 (CI); longer local runs: e.g. 600
#   --merge             add the new inputs that reach new code to the repository's corpus
# Environment: TESSARO_FUZZ_BUILD (default build-fuzz), TESSARO_FUZZ_JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=30
merge=0
for arg in "$@"; do
  case $arg in
    --merge) merge=1 ;;
    *[!0-9]* | "") echo "usage: $0 [SECONDS_PER_TARGET] [--merge]" >&2; exit 2 ;;
    *) seconds=$arg ;;
  esac
done
build=${TESSARO_FUZZ_BUILD:-build-fuzz}
jobs=${TESSARO_FUZZ_JOBS:-2}

# Every fuzz target and its corpus in the repository.
declare -A corpus=(
  [form_decoder_fuzz]=agendo/web/fuzz/corpus/form_decoder
  [template_fill_fuzz]=agendo/web/fuzz/corpus/template_fill
  [filter_fuzz]=agendo/table/fuzz/corpus/filter
  [paradox_reader_fuzzer]=paradox/fuzz/corpus
  [writer_model_fuzzer]=tests/durability/fuzz/corpus/writer_model
  [paradox_storage_fuzzer]=paradox/fuzz/corpus-storage
)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARO_FUZZ=ON -DTESSARO_SANITIZE=ON -DTESSARO_LAUNCHER=OFF -DTESSARO_BENCH=OFF >/dev/null

# A fuzz target that this script does not know would go unrun: name it above.
mapfile -t found < <(ninja -C "$build" -t targets all |
  sed -n 's#^bin/\([A-Za-z0-9_]*_fuzz\(er\)\?\): .*#\1#p' | sort -u)
unknown=()
for target in "${found[@]}"; do [[ -n ${corpus[$target]:-} ]] || unknown+=("$target"); done
if ((${#unknown[@]})); then
  echo "run_fuzzers: fuzz targets without a corpus entry in $0: ${unknown[*]}" >&2
  exit 1
fi
missing=()
for target in "${!corpus[@]}"; do
  [[ " ${found[*]} " == *" $target "* ]] || missing+=("$target")
done
if ((${#missing[@]})); then
  echo "run_fuzzers: listed fuzz targets the build does not have: ${missing[*]}" >&2
  exit 1
fi

cmake --build "$build" -j"$jobs" --target "${found[@]}"

artifacts=$PWD/$build/fuzz-artifacts
mkdir -p "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in "${found[@]}"; do
  seeds=${corpus[$target]}
  work=$(mktemp -d)
  log=$artifacts/$target.log
  start=$SECONDS
  # New inputs go to the scratch folder (the first one named); the repository's corpus seeds it.
  if "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" "$work" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz: $target: ${runs:-?} runs in $((SECONDS - start)) s, ${coverage:-cov: ?}, $(ls "$work" | wc -l) new inputs: OK"
    if ((merge)); then
      "$build/bin/$target" -merge=1 "$seeds" "$work" >>"$log" 2>&1
      echo "fuzz: $target: corpus $seeds now $(ls "$seeds" | wc -l) inputs"
    fi
  else
    status=1
    echo "fuzz: $target: FAILED after $((SECONDS - start)) s (log $log, inputs $artifacts/$target-*)"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20 || true
  fi
  rm -rf "$work"
done
exit "$status"
