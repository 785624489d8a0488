#!/usr/bin/env bash
# The launcher without tray as a service manager runs it, with a real Apache on 127.0.0.1:
#  - start faults: what the user sees (log and standard error) and the exit status, and that no
#    start is reported: a busy port, bad ports, Apache missing, an unwritable configuration
#    folder, a first start through the installer without Apache;
#  - signals: SIGTERM, SIGINT and SIGHUP, each once the server runs and once within the first
#    second; SIGKILL of the launcher. After each, no process of the server is left, the port no
#    longer answers, and the server folder can be removed at once.
#
# usage: service_run_test.sh LAUNCHER AGENDO WORKDIR
set -euo pipefail

launcher_program=$1 agendo_program=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=launcher/run_test_lib.sh
source "$here/run_test_lib.sh"
rm -rf "$work"
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
installs=()
cleanup() {
  for install in "${installs[@]}"; do
    pkill -TERM -f "$install/brisel/conf/httpd.conf" 2>/dev/null || true
    rm -rf "$install"
  done
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [[ -f ${log:-} ]] && { echo "--- launcher log"; cat "$log"; }
  exit 1
}



# A fresh installation in a folder the web server's user can read (as root, the web module runs
# as www-data); its settings file beside it. Sets $install and $settings.
new_install() {
  install=$(mktemp -d /tmp/tessaro-service-test.XXXXXX)
  chmod 755 "$install"
  installs+=("$install")
  "$here/stage_install.sh" "$install" "$agendo_program" "$launcher_program" >/dev/null
  settings=$install/Tessaro.conf
  mkdir -m 700 "$install/runtime"
}

# Runs the launcher of $install without tray; extra environment as arguments.
launch() {
  log=$work/launcher-$((++runs)).log
  (
    cd "$install"
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
      PATH="$work/bin:$PATH" TESSARO_CONFIG="$settings" XDG_RUNTIME_DIR="$install/runtime" \
      LSAN_OPTIONS="suppressions=$here/lsan.supp" "$@" ./launcher --no-tray
  ) >"$log" 2>&1 &
  launcher_pid=$!
}
runs=0

server_processes() { pgrep -f "$install/brisel/conf/httpd.conf" || true; }
no_server_processes() { [[ -z $(server_processes) ]]; }
port_answers() { curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$1/index.htm"; }

# --- Start faults -------------------------------------------------------------------------------
# name | settings lines | what to break | expected text in the log | exit status
printf '%-28s %-6s %s\n' "start fault" "status" "the user sees" >"$work/faults.txt"
fault_case() {
  local name=$1 lines=$2 breakage=$3 expected=$4 want_status=$5 status=0
  new_install
  printf '[Tessaro]\n%b' "$lines" >"$settings"
  local -a env_extra=()
  case $breakage in
    busy) env_extra=(); ;;
    no-apache) env_extra=(TESSARO_APACHE2=/nonexistent/apache2) ;;
    installer) rm "$install/brisel/apache"; env_extra=(TESSARO_APACHE2=/nonexistent/apache2) ;;
    conf-readonly)
      if (($(id -u) == 0)); then
        # root writes anywhere: the launcher runs as the web server's user, the folder stays root's.
        chown -R www-data "$install" && chown root "$install/brisel/conf"
        env_extra=(runuser -u www-data -- env)
      fi
      chmod 555 "$install/brisel/conf"
      ;;
  esac
  launch "${env_extra[@]}"
  wait "$launcher_pid" || status=$?
  grep -qF -- "$expected" "$log" || fail "$name: the log does not say \"$expected\""
  grep -qE "started:|gestartet" "$log" && fail "$name: reported a start"
  ((status == want_status)) || fail "$name: exit status $status, expected $want_status"
  [[ -z $(server_processes) ]] || fail "$name: server processes left: $(server_processes)"
  printf '%-28s %-6s %s\n' "$name" "$status" "$(grep -m1 -F -- "$expected" "$log" | cut -c1-150)" >>"$work/faults.txt"
}

# The busy port: held by another installation's server.
new_install
holder_install=$install holder_settings=$settings
busy=$(free_port)
printf '[Tessaro]\nSERVERPORT=%s\nListenAddress=127.0.0.1\n' "$busy" >"$settings"
launch
holder_pid=$launcher_pid holder_log=$log
wait_until 300 grep -qs "started:" "$holder_log" || { log=$holder_log; fail "the port holder did not start"; }

fault_case "busy port" "SERVERPORT=$busy\nListenAddress=127.0.0.1\n" busy \
  "could not bind to address 127.0.0.1:$busy" 1
fault_case "port 0" "SERVERPORT=0\n" none "SERVERPORT=0 is not a port number (1 to 65535)" 78
fault_case "port -1" "SERVERPORT=-1\n" none "SERVERPORT=-1 is not a port number" 78
fault_case "port 99999" "SERVERPORT=99999\n" none "SERVERPORT=99999 is not a port number" 78
fault_case "port with a comment" "SERVERPORT=18540 ; Kommentar\n" none \
  "SERVERPORT=18540 ; Kommentar is not a port number" 78
fault_case "address not an address" "SERVERPORT=$(free_port)\nListenAddress=büro\n" none \
  "ListenAddress=büro is not an IP address" 78
fault_case "Apache missing" "SERVERPORT=$(free_port)\nListenAddress=127.0.0.1\n" no-apache \
  "/nonexistent/apache2 is missing: install the Debian package apache2-bin" 1
fault_case "installer without Apache" "SERVERPORT=$(free_port)\nListenAddress=127.0.0.1\n" installer \
  "missing Debian package(s): apache2-bin" 1
fault_case "configuration not writable" "SERVERPORT=$(free_port)\nListenAddress=127.0.0.1\n" conf-readonly \
  "cannot be written" 78

kill -TERM "$holder_pid"
status=0
wait "$holder_pid" || status=$?
((status == 0)) || { log=$holder_log; fail "the port holder ended with status $status"; }
cat "$work/faults.txt"

# --- Signals ------------------------------------------------------------------------------------
# An Apache that takes a second to come up: the signal lands while the launcher waits for it.
printf '#!/bin/sh\nsleep 1\nexec /usr/sbin/apache2 "$@"\n' >"$work/bin/slow-apache2"
chmod +x "$work/bin/slow-apache2"

# The launcher gets the signal once the server answers, or `delay` seconds after its start
# (with "slow", while the server is still coming up).
signal_case() {
  local signal=$1 delay=$2 slow=${3:-} status=0 port
  new_install
  port=$(free_port)
  printf '[Tessaro]\nSERVERPORT=%s\nListenAddress=127.0.0.1\n' "$port" >"$settings"
  if [[ -n $slow ]]; then launch TESSARO_APACHE2="$work/bin/slow-apache2"; else launch; fi
  if [[ $delay == started ]]; then
    wait_until 300 grep -qs "started:" "$log" || fail "SIG$signal: not started"
    port_answers "$port" || fail "SIG$signal: reported started, but the port does not answer"
  else
    sleep "$delay"
  fi
  kill -"$signal" "$launcher_pid"
  wait "$launcher_pid" || status=$?
  # At the moment the launcher has ended, the server has ended too; and its folder can go at
  # once, as an uninstall or an upgrade removes it.
  local left
  left=$(server_processes)
  [[ -z $left ]] || fail "SIG$signal ($delay): server processes left when the launcher ended: $left"
  rm -rf "$install/brisel" || fail "SIG$signal ($delay): the server folder cannot be removed"
  sleep 0.5
  [[ -z $(server_processes) ]] || fail "SIG$signal ($delay): server processes after the removal: $(server_processes)"
  port_answers "$port" && fail "SIG$signal ($delay): the port still answers"
  if [[ $signal == KILL ]]; then
    :
  elif grep -q "stopping the web server" "$log"; then
    ((status == 0)) || fail "SIG$signal ($delay): exit status $status after stopping"
    if [[ $delay == 0.05 ]] && grep -q "did not stop within 10 s; its processes were killed" "$log"; then
      # A signal in the server's first moments can find it where it does not stop on TERM (seen
      # rarely, under load): the bounded wait and the hard stop end it, and the log says so.
      echo "SIG$signal at $delay: the server was stopped hard after 10 s (logged)"
    else
      grep -q "server: stopped" "$log" || fail "SIG$signal ($delay): the stop is not logged"
    fi
  else
    # The signal came before the launcher watched for it: nothing was started yet.
    grep -q "server: started" "$log" && fail "SIG$signal ($delay): ended by the signal after starting the server"
  fi
  if [[ -n $slow ]]; then
    grep -q "server: started" "$log" && ! grep -q "started:" "$log" ||
      fail "SIG$signal ($delay): the signal did not land while the server was coming up"
  fi
  echo "SIG$signal at ${delay}${slow:+ (server coming up)}: status $status, no server process left, folder removed"
}

for signal in TERM INT HUP; do
  signal_case "$signal" started
  signal_case "$signal" 0.05
  signal_case "$signal" 0.3
  signal_case "$signal" 0.7 slow
done

# SIGKILL cannot be caught: the server has the launcher's end as its own stop signal.
new_install
port=$(free_port)
printf '[Tessaro]\nSERVERPORT=%s\nListenAddress=127.0.0.1\n' "$port" >"$settings"
launch
wait_until 300 grep -qs "started:" "$log" || fail "SIGKILL: not started"
kill -KILL "$launcher_pid"
wait "$launcher_pid" 2>/dev/null || true
wait_until 150 no_server_processes || fail "SIGKILL: the server outlived the launcher: $(server_processes)"
port_answers "$port" && fail "SIGKILL: the port still answers"
echo "SIGKILL: the server ended with the launcher"
echo "PASS"
