#!/usr/bin/env bash
# The Debian package as an administrator uses it: install it with apt-get, set the data folder and
# a loopback port in /etc/tessaro/Tessaro.conf, start the service (systemctl where systemd runs;
# else the unit's ExecStart line as its User, with its Environment and RuntimeDirectory), fetch
# the login page and log in, see the launcher's log (journal or standard output), remove the
# package: the service has stopped, no web server is left, the office's data is untouched. Then
# purge, and nothing of the package is left.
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
[[ -e /etc/tessaro || -e /opt/tessaro ]] && skip "/etc/tessaro or /opt/tessaro exists; the test leaves it alone"

deb=$(readlink -f "$1") pdxtool=$(readlink -f "$2")
settings=/etc/tessaro/Tessaro.conf
unit=/lib/systemd/system/tessaro.service
work=$(mktemp -d /tmp/tessaro-package-test.XXXXXX)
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
[[ -x /opt/tessaro/launcher && -x /opt/tessaro/brisel/scripts/agendo.exe && -f $unit ]] ||
  fail "files missing after the install"
grep -q "set the office's data folder (DATEN)" "$work/install.log" || fail "the install did not say to set DATEN"
[[ $(stat -c %G:%a /etc/tessaro/Tessaro.conf) == www-data:640 ]] || fail "settings file mode $(stat -c %G:%a "$settings")"
if command -v systemd-analyze >/dev/null; then
  verdict=$(systemd-analyze verify "$unit" 2>&1 | grep -F tessaro.service || true)
  [[ -z $verdict ]] || fail "systemd-analyze verify: $verdict"
fi

# --- Configure: the data folder and a free loopback port, as an administrator would -------------
port=$(free_port)
/opt/tessaro/tessaro-settings --file "$settings" set DATEN "$data/"
/opt/tessaro/tessaro-settings --file "$settings" set SERVERPORT "$port"
/opt/tessaro/tessaro-settings --file "$settings" check >/dev/null || fail "settings: $(/opt/tessaro/tessaro-settings --file "$settings" check)"

# --- Start ----------------------------------------------------------------------------------------
# The unit's value of a key (the last line of that key; Environment lines are collected apart).
unit_value() { sed -n "s/^$1=//p" "$unit" | tail -1; }
if $with_systemd; then
  systemctl start tessaro || fail "systemctl start"
  systemctl is-active --quiet tessaro || fail "the service is not active"
else
  # As systemd would: the RuntimeDirectory for the User, the Environment, the WorkingDirectory.
  user=$(unit_value User)
  runtime=/run/$(unit_value RuntimeDirectory)
  install -d -o "$user" -g "$(unit_value Group)" -m 0755 "$runtime"
  mapfile -t environment < <(sed -n 's/^Environment=//p' "$unit")
  read -r -a command <<<"$(unit_value ExecStart)"
  (cd "$(unit_value WorkingDirectory)" && exec runuser -u "$user" -- env "${environment[@]}" "${command[@]}") \
    >"$work/launcher.log" 2>&1 &
  launcher_pid=$!
  wait_until 300 grep -qs "started:" "$work/launcher.log" || fail "the launcher did not report a start"
fi

# --- Use ------------------------------------------------------------------------------------------
status=$(curl -s -o "$work/login.htm" -w '%{http_code}' "http://127.0.0.1:$port/scripts/agendo.exe/root")
[[ $status == 200 ]] || fail "login page: $status"
grep -q 'name="Benutzer"' "$work/login.htm" || fail "no login form"
status=$(curl -s -o "$work/plan.htm" -w '%{http_code}' --data 'Benutzer=DEMO&Password=GAST&Anfrage=Termine' \
  "http://127.0.0.1:$port/scripts/agendo.exe/tessaro")
[[ $status == 200 ]] || fail "login: $status"
grep -q 'DEMO' "$work/plan.htm" && ! grep -q 'not found' "$work/plan.htm" || fail "login: $(head -c 300 "$work/plan.htm")"

# The launcher's log where the administrator looks for it.
if $with_systemd; then
  journalctl -u tessaro --no-pager | grep -q "started:" || fail "the journal has no launcher log"
else
  grep -q "server: started" "$work/launcher.log" || fail "no launcher log"
fi
[[ -s /var/log/tessaro/error.log || -s /var/log/tessaro/access.log ]] || fail "no web server log in /var/log/tessaro"

# --- Remove ---------------------------------------------------------------------------------------
apt-get remove -y -qq tessaro >"$work/remove.log" 2>&1 || fail "apt-get remove: $(cat "$work/remove.log")"
if [[ -n $launcher_pid ]]; then
  wait "$launcher_pid" || fail "the launcher ended with status $? when the package was removed"
  launcher_pid=
  grep -q "server: stopped" "$work/launcher.log" || fail "the launcher did not stop the server"
fi
$with_systemd && systemctl is-active --quiet tessaro && fail "the service still runs"
pgrep -f /opt/tessaro/brisel/conf/httpd.conf >/dev/null && fail "a web server of the package still runs"
curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/" && fail "the port still answers"
data_sums >"$work/data-after"
cmp -s "$work/data-before" "$work/data-after" || fail "the office's data changed: $(diff "$work/data-before" "$work/data-after")"
[[ -f $settings ]] || fail "remove took the settings file (a conffile stays until purge)"

apt-get purge -y -qq tessaro >/dev/null 2>&1 || fail "apt-get purge"
for left in /opt/tessaro /etc/tessaro /var/log/tessaro; do
  [[ ! -e $left ]] || fail "$left is left after purge"
done
echo "PASS (port $port, $($with_systemd && echo systemd || echo 'ExecStart without systemd'))"
