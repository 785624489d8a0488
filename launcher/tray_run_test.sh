#!/usr/bin/env bash
# The launcher as an office user meets it, under a real X server with a real tray and a real
# Apache: Xvfb with Debian's trayer as tray host, the tray menu driven with xdotool, the start
# page and the web module fetched with curl. Everything listens on 127.0.0.1 on a free port.
#
# usage: tray_run_test.sh LAUNCHER AGENDO WORKDIR
# Leaves WORKDIR/launcher.log, WORKDIR/tray-menu.png and WORKDIR/window.png as artefacts.
set -euo pipefail

launcher_program=$1 agendo_program=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=launcher/run_test_lib.sh
source "$here/run_test_lib.sh"

for tool in Xvfb trayer xdotool xwininfo import curl /usr/sbin/apache2; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done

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

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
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

# A port nobody answers on.
port=$(free_port)

# The launcher looks for the office's employee table before it starts; this test never logs in.
mkdir -p "$install/daten"
touch "$install/daten/Mitarb.db"
printf '[Tessaro]\r\nDATEN=%s/daten/\r\nSERVERPORT=%s\r\nListenAddress=127.0.0.1\r\nDemoUser=Probe\r\n' \
  "$install" "$port" >"$settings"
# "&Testen" opens the browser through xdg-open: this one records the address.
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# The X server, and trayer at the bottom edge so that the window (shown at the top left without
# a window manager) never covers the icon.
exec 4>"$work/display"
Xvfb -displayfd 4 -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 4>&-
wait_until 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
display_answers() { xwininfo -root >/dev/null 2>&1; }
wait_until 100 display_answers || fail "display $DISPLAY does not answer: $(cat "$work/xvfb.log")"
tray_present() { xwininfo -root -tree | grep -q '("panel" "trayer")'; }
trayer --edge bottom --align left --widthtype pixel --width 160 --heighttype pixel --height 32 \
  >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_until 100 tray_present || fail "no tray: $(cat "$work/trayer.log")"

# The launcher, in the installation's folder, beside the server folder "brisel" (it hands the
# start to launcher-tray beside it).
(
  cd "$install"
  exec env -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" \
    TESSARO_CONFIG="$settings" XDG_RUNTIME_DIR="$work/runtime" \
    LSAN_OPTIONS="suppressions=$here/lsan.supp" ./launcher >"$log" 2>&1
) &
launcher_pid=$!
pids+=("$launcher_pid")

wait_until 300 log_has 'Symbol: angezeigt, Tipp "Tessaro Server"' || fail "not reported started"
log_has "Fenster: verborgen" || fail "window not withdrawn"
grep -q "Listen 127.0.0.1:$port" "$install/brisel/conf/httpd.conf" || fail "configuration without port"

# The icon sits in trayer's panel.
icon_window() {
  xwininfo -root -tree | awk '/"panel" "trayer"/ { panel = 1 } panel && /\("launcher-tray" / { print $1; exit }'
}
icon=$(icon_window)
[[ -n $icon ]] || fail "no icon in the tray"

# The start page and the web module through this Apache.
status=$(curl -s -o "$work/index.htm" -w '%{http_code}' "http://127.0.0.1:$port/")
[[ $status == 200 ]] && grep -q 'href="/scripts/agendo.exe/root"' "$work/index.htm" ||
  fail "start page: $status"
status=$(curl -s -o "$work/root.htm" -w '%{http_code} %{content_type}' \
  "http://127.0.0.1:$port/scripts/agendo.exe/root")
[[ $status == "200 text/html; charset=utf-8" ]] || fail "login page: $status"
grep -q 'action="/scripts/agendo.exe/tessaro"' "$work/root.htm" || fail "login page without its form"
# The settings file reaches the web module (SetEnv TESSARO_CONFIG): its demo account is preset.
grep -q 'value="Probe"' "$work/root.htm" || fail "login page without the demo account of the settings"

open_menu() {
  local shown
  shown=$(grep -c "Menü: geöffnet" "$log" || true)
  xdotool mousemove --window "$icon" 10 10 click 3
  wait_until 50 sh -c "[ \$(grep -c 'Menü: geöffnet' '$log') -gt $shown ]" || fail "menu did not open"
  sleep 0.3
}

# &Testen: the listen address and the port.
open_menu
import -window root "$work/tray-menu.png"
xdotool key t
wait_until 50 test -s "$opened" || fail "&Testen opened nothing"
[[ $(cat "$opened") == "http://127.0.0.1:$port/index.htm" ]] || fail "&Testen opened $(cat "$opened")"

# &Port ändern: letters change nothing; a number is stored and used by the test command at once.
port_answer() {
  open_menu
  xdotool key p
  wait_until 50 sh -c 'xdotool search --name "^Port-Nummer$" >/dev/null' || fail "no port box"
  sleep 0.3
  xdotool key ctrl+a
  xdotool type "$1"
  xdotool key Return
}
port_answer "abc"
sleep 1
log_has "Meldung:" && fail "message after letters"
grep -q "^SERVERPORT=$port" "$settings" || fail "settings changed by letters"
port_answer "9090"
wait_until 50 log_has "Meldung: Änderung der Port-Nr. wird mit dem nächsten Start wirksam" ||
  fail "no port message"
sleep 0.3
xdotool key Return
# Stored once the message box is closed.
wait_until 50 grep -q "^SERVERPORT=9090" "$settings" || fail "port not stored: $(cat "$settings")"
open_menu
xdotool key t
wait_until 50 grep -q ":9090/index.htm" "$opened" || fail "test command without the new port"

# A double click shows the window again.
xdotool mousemove --window "$icon" 10 10 click --repeat 2 --delay 100 1
wait_until 50 log_has "Fenster: gezeigt" || fail "double click did not restore"
sleep 0.5
import -window root "$work/window.png"

# Be&enden: the launcher ends and takes this Apache with it.
open_menu
xdotool key e
launcher_gone() { ! kill -0 "$launcher_pid" 2>/dev/null; }
wait_until 100 launcher_gone || fail "launcher still runs"
wait "$launcher_pid" || fail "launcher ended with status $?"
log_has "Launcher: beendet" || fail "no close"
instance_gone() { ! pgrep -f "$install/brisel/conf/httpd.conf" >/dev/null; }
wait_until 150 instance_gone ||
  fail "apache2 of this instance still runs: $(pgrep -af "$install/brisel/conf/httpd.conf")"
curl -s -o /dev/null "http://127.0.0.1:$port/" && fail "the port still answers"
echo "PASS (port $port, artefacts in $work)"
