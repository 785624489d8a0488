#!/usr/bin/env bash
# The launcher without tray as a service manager runs it, with a real Apache on 127.0.0.1:
#  - start faults: what the user sees (log and standard error) and the exit status, and that no
#    start is reported: a busy port, bad ports, Apache missing, an unwritable configuration
#    folder, a first start through the installer without Apache, the data folder unset, missing
#    or without the office's tables, certificates the server cannot use, unknown options (the
#    table is printed);
#  - the server killed under the running launcher (TERM and KILL of Apache's main process): the
#    launcher starts it again within seconds and no worker of the killed server is left; once it
#    ended too often, the launcher ends with status 1 (for the service manager), no process left;
#  - run as root, then as the service's user: the root run leaves nothing that user cannot use,
#    and a launcher of that user beside the running root one leaves its server alone;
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
# as www-data); its settings file beside it, and a data folder with the office's employee table
# (the launcher looks for it before it starts; these tests never log in). Sets $install,
# $settings and $data.
new_install() {
  install=$(mktemp -d /tmp/tessaro-service-test.XXXXXX)
  chmod 755 "$install"
  installs+=("$install")
  "$here/stage_install.sh" "$install" "$agendo_program" "$launcher_program" >/dev/null
  settings=$install/Tessaro.conf
  data=$install/daten
  mkdir -p "$data"
  touch "$data/Mitarb.db"
  mkdir -m 700 "$install/runtime"
}

# The settings of $install: the data folder and the lines given (printf format, then values).
write_settings() {
  local format=$1
  shift
  # shellcheck disable=SC2059  # the format is the caller's
  printf "[Tessaro]\nDATEN=%s/\n$format" "$data" "$@" >"$settings"
}

# Runs the launcher of $install with the options in launcher_options (default --no-tray); extra
# environment (or a command such as runuser and env) as arguments.
launcher_options=(--no-tray)
launch() {
  log=$work/launcher-$((++runs)).log
  (
    cd "$install"
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
      PATH="$work/bin:$PATH" TESSARO_CONFIG="$settings" XDG_RUNTIME_DIR="$install/runtime" \
      LSAN_OPTIONS="suppressions=$here/lsan.supp" "$@" ./launcher "${launcher_options[@]}"
  ) >"$log" 2>&1 &
  launcher_pid=$!
}
runs=0

server_processes() { pgrep -f "$install/brisel/conf/httpd.conf" || true; }
no_server_processes() { [[ -z $(server_processes) ]]; }
port_answers() { curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$1/index.htm"; }
# The processes of a process group (the server's group has its main process's pid).
group_processes() { ps -e -o pid=,pgid= | awk -v group="$1" '$2 == group { print $1 }'; }
no_group_processes() { [[ -z $(group_processes "$1") ]]; }

# A certificate and key (P-256, self-signed) as the administrator might name them.
make_certificate() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj /CN=office \
    -keyout "$2" -out "$1" >/dev/null 2>&1 || fail "openssl could not make a certificate"
}

# --- Start faults -------------------------------------------------------------------------------
# name | settings lines (after DATEN, %b escapes) | what to break | expected text | exit status
printf '%-32s %-6s %s\n' "start fault" "status" "the user sees" >"$work/faults.txt"
fault_case() {
  local name=$1 lines=$2 breakage=$3 expected=$4 want_status=$5 status=0
  new_install
  write_settings "%b" "$lines"
  local -a env_extra=()
  # As root, a file root cannot be kept from reading: the launcher runs as the web server's user.
  as_service_user() {
    if (($(id -u) == 0)); then
      chown -R www-data "$install"
      env_extra=(runuser -u www-data -- env)
    fi
  }
  case $breakage in
    busy) env_extra=(); ;;
    no-apache) env_extra=(TESSARO_APACHE2=/nonexistent/apache2) ;;
    installer) rm "$install/brisel/apache"; env_extra=(TESSARO_APACHE2=/nonexistent/apache2) ;;
    conf-readonly)
      as_service_user
      (($(id -u) == 0)) && chown root "$install/brisel/conf"
      chmod 555 "$install/brisel/conf"
      ;;
    no-daten) printf '[Tessaro]\n%b' "$lines" >"$settings" ;;
    empty-daten) rm "$data/Mitarb.db" ;;
    certificate) make_certificate "$install/office.pem" "$install/office.key" ;;
    other-key)
      make_certificate "$install/office.pem" "$install/office.key"
      make_certificate "$install/other.pem" "$install/other.key"
      ;;
    key-unreadable)
      make_certificate "$install/office.pem" "$install/office.key"
      as_service_user
      chmod 000 "$install/office.key"
      ;;
    garbage) printf -- '-----BEGIN CERTIFICATE-----\nkein Zertifikat\n-----END CERTIFICATE-----\n' >"$install/office.pem" ;;
    option) launcher_options=("$lines") ;;
  esac
  launch "${env_extra[@]}"
  launcher_options=(--no-tray)
  wait "$launcher_pid" || status=$?
  grep -qF -- "$expected" "$log" || fail "$name: the log does not say \"$expected\""
  grep -qE "^gestartet:|Fenstertitel: Tessaro & Belvan Server gestartet" "$log" && fail "$name: reported a start"
  ((status == want_status)) || fail "$name: exit status $status, expected $want_status"
  [[ -z $(server_processes) ]] || fail "$name: server processes left: $(server_processes)"
  printf '%-32s %-6s %s\n' "$name" "$status" "$(grep -m1 -F -- "$expected" "$log" | sed "s|$install|<inst>|g" | cut -c1-170)" >>"$work/faults.txt"
}

# The busy port: held by another installation's server.
new_install
holder_install=$install holder_settings=$settings
busy=$(free_port)
write_settings 'SERVERPORT=%s\nListenAddress=127.0.0.1\n' "$busy"
launch
holder_pid=$launcher_pid holder_log=$log
wait_until 300 grep -qs "gestartet:" "$holder_log" || { log=$holder_log; fail "the port holder did not start"; }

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
  "/nonexistent/apache2 fehlt: installieren Sie das Debian-Paket apache2-bin" 1
fault_case "installer without Apache" "SERVERPORT=$(free_port)\nListenAddress=127.0.0.1\n" installer \
  "fehlende Debian-Pakete: apache2-bin" 1
fault_case "configuration not writable" "SERVERPORT=$(free_port)\nListenAddress=127.0.0.1\n" conf-readonly \
  "kann nicht geschrieben werden" 78
fault_case "DATEN not set" "SERVERPORT=$(free_port)\nListenAddress=127.0.0.1\n" no-daten \
  "ist kein Datenordner eingetragen (DATEN)" 78
fault_case "DATEN missing" "DATEN=/nonexistent/daten/\nListenAddress=127.0.0.1\n" no-daten \
  "Den Datenordner DATEN=/nonexistent/daten/ gibt es nicht" 78
fault_case "DATEN without Mitarb.db" "ListenAddress=127.0.0.1\n" empty-daten \
  "fehlt die Mitarbeitertabelle Mitarb.db" 78
https_lines="SERVERPORT=$(free_port)\nListenAddress=127.0.0.1\nHttpsPort=$(free_port)\n"
fault_case "certificate and key mismatch" \
  "${https_lines}CertificateFile=office.pem\nCertificateKeyFile=other.key\n" other-key "gehören nicht zusammen" 78
fault_case "certificate file without key" "${https_lines}CertificateFile=office.pem\n" certificate \
  "enthält keinen privaten Schlüssel" 78
fault_case "garbage certificate" "${https_lines}CertificateFile=office.pem\nCertificateKeyFile=office.pem\n" garbage \
  "enthält kein Zertifikat im PEM-Format" 78
fault_case "key not readable" "${https_lines}CertificateFile=office.pem\nCertificateKeyFile=office.key\n" \
  key-unreadable "kann nicht gelesen werden" 78
fault_case "unknown option --version" "--version" option "unbekannte Option „--version“" 2
fault_case "unknown option --no-tary" "--no-tary" option "unbekannte Option „--no-tary“" 2
fault_case "--print-setting without name" "--print-setting" option "--print-setting ohne den Namen eines Werts" 2

kill -TERM "$holder_pid"
status=0
wait "$holder_pid" || status=$?
((status == 0)) || { log=$holder_log; fail "the port holder ended with status $status"; }
cat "$work/faults.txt"

# --- The server killed under the running launcher --------------------------------------------
# TERM, then KILL of Apache's main process: within 10 s the launcher has logged the end with the
# server's last lines and the server answers again (a new main process); no process of the
# killed server's group is left (a killed Apache leaves its workers serving). The server's fourth
# end within ten minutes ends the launcher with status 1, for the service manager to start it
# again, and leaves no server process.
new_install
port=$(free_port)
write_settings 'SERVERPORT=%s\nListenAddress=127.0.0.1\n' "$port"
launch
kill_log=$log kill_launcher=$launcher_pid
wait_until 300 grep -qs "^gestartet:" "$log" || fail "server kills: not started"
server_pid() { cat "$install/brisel/run/httpd.pid" 2>/dev/null; }
answers_with_new_server() { [[ -n $(server_pid) && $(server_pid) != "$1" ]] && port_answers "$port"; }
kills=0
for signal in TERM KILL KILL; do
  old=$(server_pid)
  [[ -n $old ]] || fail "server kills: no pid file"
  kill -"$signal" "$old"
  SECONDS=0
  wait_until 100 answers_with_new_server "$old" && ((SECONDS <= 10)) ||
    fail "SIG$signal to the server: not back within 10 s (${SECONDS} s)"
  no_group_processes "$old" || fail "SIG$signal to the server: the new one answers, the old left $(group_processes "$old")"
  ((++kills))
  grep -q "Der Webserver hat sich unerwartet beendet; er wird neu gestartet ($kills. von" "$log" ||
    fail "SIG$signal to the server: the end is not logged"
  echo "SIG$signal to Apache's main process: back after ${SECONDS} s (new pid $(server_pid)), no process of the killed server left"
done
grep -q "^apache> .*AH00491: caught SIGTERM, shutting down" "$log" || fail "the server's last lines are not logged"
kill -0 "$kill_launcher" || fail "the launcher ended while it restarted the server"
old=$(server_pid)
kill -KILL "$old"
SECONDS=0
launcher_gone() { ! kill -0 "$kill_launcher" 2>/dev/null; }
wait_until 100 launcher_gone && ((SECONDS <= 10)) || fail "the fourth end: the launcher still runs after 10 s"
status=0
wait "$kill_launcher" || status=$?
((status == 1)) || fail "the fourth end: exit status $status, expected 1"
grep -q "Der Webserver hat sich unerwartet beendet, 4-mal innerhalb von 10 Minuten" "$log" ||
  fail "the fourth end: not said"
wait_until 50 no_server_processes || fail "the fourth end: server processes left: $(server_processes)"
port_answers "$port" && fail "the fourth end: the port still answers"
echo "SIGKILL to Apache's main process, the fourth end: the launcher ended after ${SECONDS} s with status 1, no server process left"

# --- Root, then the service's user; a second launcher of another user -------------------------
# A launcher run as root leaves nothing the service's user (www-data) cannot use: that user's
# launcher starts the same installation afterwards. A launcher of that user started beside the
# running root one (its own runtime folder) opens the running one's start page and leaves its
# server alone. The installation is laid out as the package has it: the configuration folder
# root's, writable for the group www-data and sticky (nobody replaces another's file there).
if (($(id -u) == 0)); then
  new_install
  chown -R www-data "$data"
  chown root:www-data "$install/brisel/conf"
  chmod 1775 "$install/brisel/conf"
  port=$(free_port)
  write_settings 'SERVERPORT=%s\nListenAddress=127.0.0.1\n' "$port"
  chmod 644 "$settings"
  launch
  root_launcher=$launcher_pid root_log=$log
  wait_until 300 grep -qs "^gestartet:" "$root_log" || fail "root run: not started"
  root_server=$(cat "$install/brisel/run/httpd.pid")
  mkdir -m 700 "$install/runtime-www"
  chown www-data "$install/runtime-www"
  # setpriv runs the launcher itself as www-data (runuser would stand between it and a signal).
  as_www_data=(setpriv --reuid=www-data --regid=www-data --init-groups env)
  launch "${as_www_data[@]}" XDG_RUNTIME_DIR="$install/runtime-www"
  status=0
  wait "$launcher_pid" || status=$?
  ((status == 0)) && grep -q "läuft schon: der Launcher dieser Installation läuft bereits" "$log" ||
    fail "a second launcher of www-data beside root's (status $status)"
  [[ $(cat "$install/brisel/run/httpd.pid") == "$root_server" ]] && kill -0 "$root_server" && port_answers "$port" ||
    fail "the second launcher of www-data touched root's server"
  kill -TERM "$root_launcher"
  wait "$root_launcher" || { log=$root_log; fail "root run: exit status $?"; }
  launch "${as_www_data[@]}" XDG_RUNTIME_DIR="$install/runtime-www"
  wait_until 300 grep -qs "^gestartet:" "$log" || fail "www-data after root: not started"
  kill -TERM "$launcher_pid"
  wait "$launcher_pid" || fail "www-data after root: exit status $?"
  echo "root, then www-data: started both times; www-data's launcher beside root's left its server alone"
fi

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
  write_settings 'SERVERPORT=%s\nListenAddress=127.0.0.1\n' "$port"
  if [[ -n $slow ]]; then launch TESSARO_APACHE2="$work/bin/slow-apache2"; else launch; fi
  if [[ $delay == started ]]; then
    wait_until 300 grep -qs "gestartet:" "$log" || fail "SIG$signal: not started"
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
  elif grep -q "der Webserver wird beendet" "$log"; then
    ((status == 0)) || fail "SIG$signal ($delay): exit status $status after stopping"
    if [[ $delay != started ]] && grep -q "wurden hart beendet (SIGKILL)" "$log"; then
      # A signal in the server's first moments can end Apache's main process before it stops its
      # helpers (the CGI daemon does not always end on TERM then): what is left of its group is
      # stopped hard shortly after, and the log says so.
      echo "SIG$signal at $delay: what was left of the server was stopped hard (logged)"
    else
      grep -q "Webserver: beendet" "$log" || fail "SIG$signal ($delay): the stop is not logged"
    fi
  else
    # The signal came before the launcher watched for it: nothing was started yet.
    grep -q "Webserver: gestartet" "$log" && fail "SIG$signal ($delay): ended by the signal after starting the server"
  fi
  if [[ -n $slow ]]; then
    grep -q "Webserver: gestartet" "$log" && ! grep -q "^gestartet:" "$log" ||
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
write_settings 'SERVERPORT=%s\nListenAddress=127.0.0.1\n' "$port"
launch
wait_until 300 grep -qs "gestartet:" "$log" || fail "SIGKILL: not started"
kill -KILL "$launcher_pid"
wait "$launcher_pid" 2>/dev/null || true
wait_until 150 no_server_processes || fail "SIGKILL: the server outlived the launcher: $(server_processes)"
port_answers "$port" && fail "SIGKILL: the port still answers"
echo "SIGKILL: the server ended with the launcher"
echo "PASS"
