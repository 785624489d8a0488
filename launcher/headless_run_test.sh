#!/usr/bin/env bash
# The launcher without a tray, as the run command starts it, with a real Apache on 127.0.0.1:
# start-up, the start page, a second start that opens the start page instead, SIGTERM that ends
# the launcher and the web server; and the installer of the server folder.
#
# usage: headless_run_test.sh LAUNCHER AGENDO WORKDIR
set -euo pipefail

launcher_program=$1 agendo_program=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=launcher/run_test_lib.sh
source "$here/run_test_lib.sh"

rm -rf "$work"
mkdir -p "$work/runtime" "$work/bin"
chmod 700 "$work/runtime"
# The installation and its settings go where the web server's user can read them even when the
# build folder lies in a closed home folder (started as root, the web module runs as www-data).
install=$(mktemp -d /tmp/tessaro-launcher-test.XXXXXX)
chmod 755 "$install"
"$here/stage_install.sh" "$install" "$agendo_program" "$launcher_program"
log="$work/launcher.log"
opened="$work/opened.txt"
settings="$install/Tessaro.conf"

launcher_pid=
cleanup() {
  [[ -n $launcher_pid ]] && kill "$launcher_pid" 2>/dev/null
  "$install/brisel/apache" -k shutdown 2>/dev/null || true
  cp -r "$install/brisel/logs" "$work/" 2>/dev/null || true
  rm -rf "$install"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- launcher.log"; cat "$log" 2>/dev/null || true
  echo "--- error.log"; tail -20 "$install/brisel/logs/error.log" 2>/dev/null || true
  exit 1
}


log_has() { grep -qF -- "$1" "$log"; }

port=$(free_port)
printf '[Tessaro]\nSERVERPORT=%s\nListenAddress=127.0.0.1\n' "$port" >"$settings"
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# Replaces the calling (sub)shell: call it in the background or in $(...).
run_launcher() {
  cd "$install"
  exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    PATH="$work/bin:$PATH" TESSARO_CONFIG="$settings" XDG_RUNTIME_DIR="$work/runtime" \
    LSAN_OPTIONS="suppressions=$here/lsan.supp" "$@"
}

# A display without a tray host (Qt's offscreen platform): the launcher goes headless itself.
run_launcher env QT_QPA_PLATFORM=offscreen ./launcher >"$log" 2>&1 &
launcher_pid=$!
wait_until 300 log_has "started:" || fail "not reported started"
log_has "no system tray on this display" || fail "no note about the missing tray"
log_has 'icon: added, tip "Tessaro Server"' || fail "tray tip not shown"
log_has "start page http://127.0.0.1:$port/index.htm" || fail "start page not shown"
status=$(curl -s -o "$work/index.htm" -w '%{http_code}' "http://127.0.0.1:$port/index.htm")
[[ $status == 200 ]] || fail "start page: $status"

# A second start opens the start page of the running one and ends: the address and port the
# server answers on, even when the settings name another port by now.
cp "$settings" "$work/settings.kept"
printf '[Tessaro]\nSERVERPORT=%s\nListenAddress=127.0.0.1\n' "$((port + 1))" >"$settings"
second=$(run_launcher timeout 20 ./launcher --no-tray 2>&1) || fail "second start: $second"
cp "$work/settings.kept" "$settings"
[[ $second == *"already running: opening http://127.0.0.1:$port/index.htm"* ]] ||
  fail "second start said: $second"
wait_until 50 test -s "$opened" || fail "second start opened nothing"
[[ $(cat "$opened") == "http://127.0.0.1:$port/index.htm" ]] || fail "opened $(cat "$opened")"
kill -0 "$launcher_pid" || fail "the first launcher ended"

# SIGTERM ends the launcher and the web server.
kill -TERM "$launcher_pid"
wait "$launcher_pid" || fail "launcher ended with status $?"
launcher_pid=
log_has "closed" || fail "not closed"
instance_gone() { ! pgrep -f "$install/brisel/conf/httpd.conf" >/dev/null; }
wait_until 150 instance_gone || fail "apache2 of this instance still runs"

# The installer: makes the server program, or says which package is missing.
rm "$install/brisel/apache"
TESSARO_APACHE2=/nonexistent/apache2 "$install/brisel/itessaro" >"$work/itessaro.out" 2>&1 &&
  fail "installer without apache2 succeeded"
grep -q "apache2-bin" "$work/itessaro.out" || fail "installer did not name the package"
[[ ! -e $install/brisel/apache ]] || fail "installer made the server program without apache2"
"$install/brisel/itessaro" >"$work/itessaro.out" 2>&1 || fail "installer: $(cat "$work/itessaro.out")"
[[ -x $install/brisel/apache && -d $install/brisel/logs && -d $install/brisel/run ]] ||
  fail "installer left the folder unready"
echo "PASS (port $port)"
