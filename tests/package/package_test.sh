#!/usr/bin/env bash
# The Debian package as an administrator uses it: install it with apt-get (the service without
# the Qt GUI libraries; the tray in a package of its own), set the data folder and a loopback
# port in /etc/tessaro/Tessaro.conf, start the service (systemctl where systemd runs; else the
# unit's ExecStart line as its User, with its Environment), fetch the login page, log in and save
# an appointment (the data folder readable and writable for the service), see the launcher's log
# (journal or standard output), start a second launcher as root beside the service (it leaves
# the service's server alone), rotate the logs with the installed logrotate configuration (the
# server goes on writing), read the unit's sandbox figure (systemd-analyze security, at most
# 4.0), remove the package: the service has stopped, no web server is left, the office's data is
# as the service left it, no warning. Then purge, and nothing of the package is left.
#
# It installs software system-wide, so it runs only when asked: TESSARO_PACKAGE_TEST=1 (CI sets
# it in .ci/run), as root, on a machine without a tessaro package or /etc/tessaro of its own.
#
# usage: package_test.sh PACKAGE.deb PDXTOOL
set -euo pipefail
# shellcheck source=launcher/run_test_lib.sh
source "$(dirname "$0")/../../launcher/run_test_lib.sh"

skip() {
  echo "SKIP: $*"
  exit 0
}
[[ ${TESSARO_PACKAGE_TEST:-} == 1 ]] || skip "the package test installs system-wide; set TESSARO_PACKAGE_TEST=1 to run it"
(($(id -u) == 0)) || skip "the package test needs root"
dpkg-query -W -f='${Status}' tessaro 2>/dev/null | grep -q installed &&
  skip "a tessaro package is installed on this machine; the test leaves it alone"
for own in /etc/tessaro /usr/lib/tessaro /opt/tessaro /var/lib/tessaro /var/log/tessaro; do
  [[ -e $own ]] && skip "$own exists; the test leaves it alone"
done

deb=$(readlink -f "$1") pdxtool=$(readlink -f "$2")
tray_deb=$(dirname "$deb")/$(basename "$deb" | sed 's/^tessaro_/tessaro-tray_/')
settings=/etc/tessaro/Tessaro.conf
unit=/lib/systemd/system/tessaro.service
# Not under /tmp: the unit gives the service a private /tmp.
mkdir -p /srv
work=$(mktemp -d /srv/tessaro-package-test.XXXXXX)
chmod 755 "$work"
data=$work/daten
launcher_pid=
with_systemd=false
[[ -d /run/systemd/system ]] && with_systemd=true
export DEBIAN_FRONTEND=noninteractive

cleanup() {
  if dpkg-query -W -f='${Status}' tessaro 2>/dev/null | grep -q installed; then
    apt-get purge -y -qq tessaro >/dev/null 2>&1 || true
  fi
  [[ -n $launcher_pid ]] && kill "$launcher_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [[ -f $work/launcher.log ]] && { echo "--- launcher"; cat "$work/launcher.log"; }
  $with_systemd && journalctl -u tessaro --no-pager -n 50
  tail -20 /var/log/tessaro/error.log 2>/dev/null || true
  exit 1
}



# The office: pdxtool's small demo office, owned by the web server's user.
mkdir -p "$data"
"$pdxtool" demo "$data" --scale small >/dev/null
chown -R www-data:www-data "$data"
data_sums() { (cd "$data" && find . -type f ! -name '*.lck' -print0 | sort -z | xargs -0 md5sum); }
data_sums >"$work/data-before"

# --- Install --------------------------------------------------------------------------------------
apt-get install -y -qq "$deb" >"$work/install.log" 2>&1 || fail "apt-get install: $(cat "$work/install.log")"
dpkg-query -W -f='${Conffiles}\n' tessaro | grep -q "$settings" || fail "$settings is no conffile"
[[ -x /usr/lib/tessaro/launcher && -x /usr/lib/tessaro/brisel/scripts/agendo.exe && -f $unit ]] ||
  fail "files missing after the install"
grep -q "set the office's data folder (DATEN)" "$work/install.log" || fail "the install did not say to set DATEN"
[[ $(stat -c %G:%a /etc/tessaro/Tessaro.conf) == www-data:640 ]] || fail "settings file mode $(stat -c %G:%a "$settings")"
grep -qi warning "$work/install.log" && fail "apt-get install warned: $(grep -i warning "$work/install.log")"
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (scripts/install-deps.sh installs systemd)"
verdict=$(systemd-analyze verify "$unit" 2>&1 | grep -F tessaro.service || true)
[[ -z $verdict ]] || fail "systemd-analyze verify: $verdict"
# The sandbox of the unit as systemd rates it (0 safe to 10 exposed).
exposure=$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for tessaro.service: \([0-9.]*\).*/\1/p')
[[ -n $exposure ]] || fail "systemd-analyze security: $(systemd-analyze security --offline=true "$unit" 2>&1 | tail -3)"
awk -v e="$exposure" 'BEGIN { exit !(e <= 4.0) }' || fail "the unit's exposure is $exposure (at most 4.0)"
echo "systemd-analyze security --offline: exposure $exposure"
# The sandbox leaves the office's data folder (here under /srv; also /home, /var, /opt) writable:
# the save below goes through it where systemd runs.
sandbox_ro=$(grep -E '^(ProtectSystem=strict|ReadOnlyPaths=|InaccessiblePaths=|TemporaryFileSystem=|ProtectHome=(yes|true|read-only|tmpfs))' "$unit" || true)
[[ -z $sandbox_ro ]] || fail "the unit may take the data folder away: $sandbox_ro"

# Variable data under /var, linked from the server folder; nothing in /usr the service writes.
for link in logs:/var/log/tessaro run:/var/lib/tessaro/run state:/var/lib/tessaro/state \
  conf/httpd.conf:/var/lib/tessaro/httpd.conf; do
  [[ $(readlink "/usr/lib/tessaro/brisel/${link%%:*}") == "${link#*:}" ]] || fail "/usr/lib/tessaro/brisel/${link%%:*} does not lead to ${link#*:}"
done
[[ $(stat -c %U:%a /var/lib/tessaro/state) == www-data:700 ]] || fail "state folder: $(stat -c %U:%a /var/lib/tessaro/state)"
writable=$(find /usr/lib/tessaro ! -type l \( -user www-data -o -group www-data -perm -g+w -o -perm -o+w \) -print)
[[ -z $writable ]] || fail "the service may write in /usr/lib/tessaro: $writable"

# Log rotation, a copyright file; the service without the GUI libraries, the tray apart.
dpkg-query -W -f='${Conffiles}\n' tessaro | grep -q /etc/logrotate.d/tessaro || fail "no log rotation (conffile)"
grep -q copytruncate /etc/logrotate.d/tessaro || fail "the rotation would leave the server writing into the old file"
[[ -s /usr/share/doc/tessaro/copyright ]] || fail "no copyright file"
depends=$(dpkg-query -W -f='${Depends}' tessaro)
grep -qiE 'libqt6(gui|widgets)' <<<"$depends" && fail "the service needs the Qt GUI libraries: $depends"
ldd /usr/lib/tessaro/launcher | grep -qiE 'libQt6(Gui|Widgets)' && fail "the launcher links the Qt GUI libraries"
[[ -f $tray_deb ]] || fail "no tray package beside $deb"
tray_depends=$(dpkg-deb -f "$tray_deb" Depends)
grep -q "tessaro (= " <<<"$tray_depends" && grep -q libqt6widgets <<<"$tray_depends" ||
  fail "tray package depends on: $tray_depends"
dpkg-deb -c "$tray_deb" >"$work/tray-files.txt"
grep -q '\./usr/lib/tessaro/launcher-tray$' "$work/tray-files.txt" || fail "the tray package holds no launcher-tray"
echo "packages: tessaro without the Qt GUI libraries; tessaro-tray with launcher-tray ($tray_depends)"

# --- Configure: the data folder and a free loopback port, as an administrator would -------------
port=$(free_port)
/usr/lib/tessaro/tessaro-settings --file "$settings" set DATEN "$data/"
/usr/lib/tessaro/tessaro-settings --file "$settings" set SERVERPORT "$port"
/usr/lib/tessaro/tessaro-settings --file "$settings" check >/dev/null || fail "settings: $(/usr/lib/tessaro/tessaro-settings --file "$settings" check)"

# --- Start ----------------------------------------------------------------------------------------
# The unit's value of a key (the last line of that key; Environment lines are collected apart).
unit_value() { sed -n "s/^$1=//p" "$unit" | tail -1; }
if $with_systemd; then
  systemctl start tessaro || fail "systemctl start"
  systemctl is-active --quiet tessaro || fail "the service is not active"
else
  # As systemd would: the User, the Environment, the WorkingDirectory (the sandbox is systemd's).
  user=$(unit_value User)
  [[ -z $(unit_value RuntimeDirectory) ]] || fail "the unit has a RuntimeDirectory this test does not make"
  mapfile -t environment < <(sed -n 's/^Environment=//p' "$unit")
  read -r -a command <<<"$(unit_value ExecStart)"
  (cd "$(unit_value WorkingDirectory)" && exec runuser -u "$user" -- env "${environment[@]}" "${command[@]}") \
    >"$work/launcher.log" 2>&1 &
  launcher_pid=$!
  wait_until 300 grep -qs "^gestartet:" "$work/launcher.log" || fail "the launcher did not report a start"
fi

# --- Use ------------------------------------------------------------------------------------------
status=$(curl -s -o "$work/login.htm" -w '%{http_code}' "http://127.0.0.1:$port/scripts/agendo.exe/root")
[[ $status == 200 ]] || fail "login page: $status"
grep -q 'name="Benutzer"' "$work/login.htm" || fail "no login form"
status=$(curl -s -o "$work/plan.htm" -w '%{http_code}' --data 'Benutzer=DEMO&Password=GAST&Anfrage=Termine' \
  "http://127.0.0.1:$port/scripts/agendo.exe/tessaro")
[[ $status == 200 ]] || fail "login: $status"
grep -q 'DEMO' "$work/plan.htm" && ! grep -q 'not found' "$work/plan.htm" || fail "login: $(head -c 300 "$work/plan.htm")"
# The data folder readable and writable for the service: an appointment of DEMO with address 1.
status=$(curl -s -o "$work/saved.htm" -w '%{http_code}' --data "Benutzer=DEMO&Password=GAST&LftNr=1&KundenNr=1&Anfrage=Speichern&Datum=$(date +%d.%m.%Y)&Zeit=07%3A15&Zeitbis=07%3A45&Termin=Paketpr%C3%BCfung" \
  "http://127.0.0.1:$port/scripts/agendo.exe/neuertermin")
[[ $status == 200 ]] && grep -q "Paketprüfung" "$work/saved.htm" || fail "appointment save: $status $(head -c 300 "$work/saved.htm")"
data_sums >"$work/data-saved"
cmp -s "$work/data-before" "$work/data-saved" && fail "the save did not reach the data folder"

# The launcher's log where the administrator looks for it.
if $with_systemd; then
  journalctl -u tessaro --no-pager | grep -q "gestartet:" || fail "the journal has no launcher log"
else
  grep -q "Webserver: gestartet" "$work/launcher.log" || fail "no launcher log"
fi
[[ -s /var/log/tessaro/access.log ]] || fail "no access log in /var/log/tessaro"

# A second launcher of the installation, root's, beside the service: it opens the running one's
# start page and leaves its server alone.
server_pid=$(cat /var/lib/tessaro/run/httpd.pid)
second=$(cd / && TESSARO_CONFIG=$settings XDG_RUNTIME_DIR=$work timeout 20 /usr/lib/tessaro/launcher --no-tray 2>&1) ||
  fail "a second launcher as root: $second"
[[ $second == *"läuft schon"* ]] || fail "a second launcher as root said: $second"
[[ $(cat /var/lib/tessaro/run/httpd.pid) == "$server_pid" ]] && kill -0 "$server_pid" ||
  fail "the second launcher touched the service's server"
[[ $(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/index.htm") == 200 ]] ||
  fail "the start page is gone after a second launcher"

# Log rotation with the installed configuration: the old lines move to access.log.1, and the
# server goes on writing into access.log.
if command -v logrotate >/dev/null; then
  logrotate -f -s "$work/logrotate.state" /etc/logrotate.d/tessaro >"$work/logrotate.log" 2>&1 ||
    fail "logrotate: $(cat "$work/logrotate.log")"
  [[ -s /var/log/tessaro/access.log.1 ]] || fail "logrotate left no access.log.1: $(ls -l /var/log/tessaro)"
  [[ -f /var/log/tessaro/access.log ]] || fail "logrotate took access.log from the server: $(ls -l /var/log/tessaro)"
  before=$(stat -c %s /var/log/tessaro/access.log)
  curl -s -o /dev/null "http://127.0.0.1:$port/index.htm"
  wait_until 50 test "$(stat -c %s /var/log/tessaro/access.log)" -gt "$before" ||
    fail "the server does not write its access log after the rotation"
  echo "logrotate: $(cd /var/log/tessaro && ls | tr '\n' ' ')"
else
  fail "logrotate is missing (scripts/install-deps.sh installs it)"
fi

# --- Remove ---------------------------------------------------------------------------------------
apt-get remove -y -qq tessaro >"$work/remove.log" 2>&1 || fail "apt-get remove: $(cat "$work/remove.log")"
grep -qi warning "$work/remove.log" && fail "apt-get remove warned: $(grep -i warning "$work/remove.log")"
if [[ -n $launcher_pid ]]; then
  wait "$launcher_pid" || fail "the launcher ended with status $? when the package was removed"
  launcher_pid=
  grep -q "Webserver: beendet" "$work/launcher.log" || fail "the launcher did not stop the server"
fi
$with_systemd && systemctl is-active --quiet tessaro && fail "the service still runs"
pgrep -f /usr/lib/tessaro/brisel/conf/httpd.conf >/dev/null && fail "a web server of the package still runs"
curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/" && fail "the port still answers"
data_sums >"$work/data-after"
cmp -s "$work/data-saved" "$work/data-after" || fail "the office's data changed: $(diff "$work/data-saved" "$work/data-after")"
[[ -f $settings ]] || fail "remove took the settings file (a conffile stays until purge)"

apt-get purge -y -qq tessaro >"$work/purge.log" 2>&1 || fail "apt-get purge: $(cat "$work/purge.log")"
grep -qi warning "$work/purge.log" && fail "apt-get purge warned: $(grep -i warning "$work/purge.log")"
for left in /usr/lib/tessaro /etc/tessaro /var/log/tessaro /var/lib/tessaro /etc/logrotate.d/tessaro; do
  [[ ! -e $left ]] || fail "$left is left after purge"
done
echo "PASS (port $port, $($with_systemd && echo systemd || echo 'ExecStart without systemd'))"
