#!/usr/bin/env bash
# Every program reads the settings file the same way: for each case of cases.tsv, the scripts'
# reader (tessaro-settings get) and the launcher (launcher --print-setting) give the expected
# value or error, and agendo, run as the web server runs it, shows the same demo user on its login
# page and looks for its tables in the same data folder.
#
# usage: programs_read_alike_test.sh TESSARO_SETTINGS LAUNCHER AGENDO
set -euo pipefail

tool=$1 launcher=$2 agendo=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL [$case_name] $*"
  failures=$((failures + 1))
}

# Runs one reader: prints "=value", "absent" or "error: <message>".
reading() {
  local output status=0
  output=$("$@" 2>"$work/stderr") || status=$?
  case $status in
    0) printf '=%s' "$output" ;;
    1) printf 'absent' ;;
    2) printf 'error: %s' "$(cat "$work/stderr")" ;;
    *) printf 'status %s: %s %s' "$status" "$output" "$(cat "$work/stderr")" ;;
  esac
}

matches() {  # reading expected
  if [[ $2 == error:* ]]; then [[ $1 == "error: "*"${2#error: }"* ]]; else [[ $1 == "$2" ]]; fi
}

# agendo's login page (the root action) for the settings file: the demo user preset in the form.
agendo_demo_user() {
  (cd "$work" && env -i TESSARO_CONFIG="$settings" REQUEST_METHOD=GET PATH_INFO=/root \
    SCRIPT_NAME=/scripts/agendo.exe SERVER_NAME=127.0.0.1 SERVER_PORT=80 \
    ASAN_OPTIONS=detect_leaks=0 "$agendo") |
    sed -n 's/.*name="Benutzer"[^>]*value="\([^"]*\)".*/\1/p; s/.*value="\([^"]*\)"[^>]*name="Benutzer".*/\1/p' |
    head -1 | sed "s/&#32;/ /g; s/&#39;/'/g; s/&quot;/\"/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g"
}

# agendo's answer to a login: the data folder it looked for Mitarb.db in.
agendo_data_folder() {
  printf 'Benutzer=DEMO&Password=GAST&Anfrage=Termine' |
    (cd "$work" && env -i TESSARO_CONFIG="$settings" REQUEST_METHOD=POST PATH_INFO=/tessaro \
      SCRIPT_NAME=/scripts/agendo.exe CONTENT_TYPE=application/x-www-form-urlencoded \
      CONTENT_LENGTH=43 REMOTE_ADDR=127.0.0.1 SERVER_NAME=127.0.0.1 SERVER_PORT=80 \
      ASAN_OPTIONS=detect_leaks=0 "$agendo" 2>&1)
}

settings=$work/Tessaro.conf
cases=0
while IFS=$'\t' read -r case_name text key expected; do
  [[ -z $case_name || $case_name == \#* ]] && continue
  cases=$((cases + 1))
  printf '%b' "$text" >"$settings"

  got=$(TESSARO_CONFIG=$settings reading "$tool" get "$key")
  matches "$got" "$expected" || fail "tessaro-settings get $key: $got (expected $expected)"
  got=$(TESSARO_CONFIG=$settings ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen \
    reading "$launcher" --print-setting "$key")
  matches "$got" "$expected" || fail "launcher --print-setting $key: $got (expected $expected)"

  if [[ $key == DemoUser ]]; then
    got="=$(agendo_demo_user)"
    [[ $got == "$expected" ]] || fail "agendo's login page presets $got (expected $expected)"
  elif [[ $key == DATEN && $expected == =?* ]]; then
    # No tables there: the server's error log (agendo's standard error) names the folder agendo
    # looked in; the page does not.
    answer=$(agendo_data_folder)
    [[ $answer == *"${expected#=}"* ]] || fail "agendo did not look in ${expected#=}: $(head -c 400 <<<"$answer")"
  fi
done <"$here/cases.tsv"

((cases > 20)) || { echo "FAIL: only $cases cases read from $here/cases.tsv"; exit 1; }
((failures == 0)) || { echo "FAIL: $failures reading(s) differ"; exit 1; }
echo "PASS ($cases cases)"
