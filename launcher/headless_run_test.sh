#!/usr/bin/env bash
# The launcher without a tray host, with a real Apache on 127.0.0.1: on a display without a tray
# (Qt's offscreen platform) the window stays open; the start page; a second start of the same
# installation with another lock folder (another user's runtime folder) that opens the start
# page of the running one and leaves its server alone; unknown options that start nothing;
# SIGTERM that ends the launcher and the web server; and the installer of the server folder.
#
# usage: headless_run_test.sh LAUNCHER AGENDO WORKDIR
set -euo pipefail

launcher_program=$1 agendo_program=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=launcher/run_test_lib.sh
source "$here/run_test_lib.sh"

rm -rf "$work"
mkdir -p "$work/runtime" "$work/runtime2" "$work/bin"
chmod 700 "$work/runtime" "$work/runtime2"
# The installation and its settings go where the web server's user can read them even when the
# build folder lies in a closed home folder (started as root, the web module runs as www-data).
install=$(mktemp -d /tmp/tessaro-launcher-test.XXXXXX)
chmod 755 "$install"
"$here/stage_install.sh" "$install" "$agendo_program" "$launcher_program"
log="$work/launcher.log"
opened="$work/opened.txt"
settings="$install/Tessaro.conf"
# The launcher looks for the office's employee table before it starts; this test never logs in.
mkdir -p "$install/daten"
touch "$install/daten/Mitarb.db"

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
printf '[Tessaro]\nDATEN=%s/daten/\nSERVERPORT=%s\nListenAddress=127.0.0.1\n' "$install" "$port" >"$settings"
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# Replaces the calling (sub)shell: call it in the background or in $(...).
run_launcher() {
  cd "$install"
  exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    PATH="$work/bin:$PATH" TESSARO_CONFIG="$settings" XDG_RUNTIME_DIR="$work/runtime" \
    LSAN_OPTIONS="suppressions=$here/lsan.supp" "$@"
}

# Unknown options print the usage and start nothing.
for option in --version --no-tary -x "--print-setting"; do
  status=0
  out=$(run_launcher ./launcher $option 2>&1) || status=$?
  ((status == 2)) || fail "launcher $option: exit status $status"
  [[ $out == *"Aufruf: launcher"* ]] || fail "launcher $option printed no usage: $out"
  [[ ! -e $install/brisel/conf/httpd.conf ]] || fail "launcher $option wrote the configuration"
done

# A display without a tray host (Qt's offscreen platform): the window with its button stays.
run_launcher env QT_QPA_PLATFORM=offscreen ./launcher >"$log" 2>&1 &
launcher_pid=$!
wait_until 300 log_has "gestartet:" || fail "not reported started"
log_has "Kein Infobereich (Tray) auf dieser Anzeige: das Fenster bleibt offen." || fail "no note about the missing tray"
log_has "Fenster: bleibt offen" || fail "the window did not stay"
log_has "Fenster: verborgen" && fail "the window was hidden without a tray"
log_has "Startseite http://127.0.0.1:$port/index.htm" || fail "start page not shown"
status=$(curl -s -o "$work/index.htm" -w '%{http_code}' "http://127.0.0.1:$port/index.htm")
[[ $status == 200 ]] || fail "start page: $status"

# A second start of this installation, with another lock folder (another user's runtime
# folder), opens the start page of the running one and ends: the address and port the server
# answers on, even when the settings name another port by now. The running server stays.
server_pid=$(cat "$install/brisel/run/httpd.pid")
cp "$settings" "$work/settings.kept"
printf '[Tessaro]\nDATEN=%s/daten/\nSERVERPORT=%s\nListenAddress=127.0.0.1\n' "$install" "$((port + 1))" >"$settings"
second=$(run_launcher env XDG_RUNTIME_DIR="$work/runtime2" timeout 20 ./launcher --no-tray 2>&1) ||
  fail "second start: $second"
cp "$work/settings.kept" "$settings"
[[ $second == *"läuft schon: der Launcher dieser Installation läuft bereits; öffne http://127.0.0.1:$port/index.htm"* ]] ||
  fail "second start said: $second"
wait_until 50 test -s "$opened" || fail "second start opened nothing"
[[ $(cat "$opened") == "http://127.0.0.1:$port/index.htm" ]] || fail "opened $(cat "$opened")"
kill -0 "$launcher_pid" || fail "the first launcher ended"
[[ $(cat "$install/brisel/run/httpd.pid") == "$server_pid" ]] && kill -0 "$server_pid" ||
  fail "the second start touched the running server"
[[ $(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/index.htm") == 200 ]] ||
  fail "the start page is gone after the second start"

# SIGTERM ends the launcher and the web server.
kill -TERM "$launcher_pid"
wait "$launcher_pid" || fail "launcher ended with status $?"
launcher_pid=
log_has "Launcher: beendet" || fail "not closed"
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
