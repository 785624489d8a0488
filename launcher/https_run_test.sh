#!/usr/bin/env bash
# HTTPS of the launcher's web server, with a real Apache on 127.0.0.1:
#  - HttpsPort set, no certificate named: the launcher makes a self-signed certificate beside the
#    settings (the key readable by its owner only), says where it is, and serves the login page
#    over HTTPS (curl trusts the generated certificate); the web module runs with HTTPS=on; only
#    TLS 1.2 and 1.3 are spoken; HttpsRedirect sends plain HTTP to HTTPS; a second start reuses
#    the certificate;
#  - HttpsPort absent: no HTTPS port, no certificate made, the configuration without TLS.
#
# usage: https_run_test.sh LAUNCHER AGENDO WORKDIR
set -euo pipefail

launcher_program=$1 agendo_program=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=launcher/run_test_lib.sh
source "$here/run_test_lib.sh"
rm -rf "$work"
mkdir -p "$work"
install=$(mktemp -d /tmp/tessaro-https-test.XXXXXX)
chmod 755 "$install"
"$here/stage_install.sh" "$install" "$agendo_program" "$launcher_program" >/dev/null
settings=$install/Tessaro.conf
mkdir -m 700 "$install/runtime"
# A CGI that shows what the web module is told about the connection.
printf '#!/bin/sh\nprintf "Content-Type: text/plain\\r\\n\\r\\nHTTPS=%%s\\n" "$HTTPS"\n' >"$install/brisel/scripts/probe.cgi"
chmod 755 "$install/brisel/scripts/probe.cgi"

launcher_pid=
cleanup() {
  if [[ -n $launcher_pid ]]; then kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null; fi
  cp -r "$install/brisel/logs" "$work/" 2>/dev/null || true
  rm -rf "$install"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- launcher.log"; cat "$work/launcher.log" 2>/dev/null || true
  echo "--- error.log"; tail -20 "$install/brisel/logs/error.log" 2>/dev/null || true
  exit 1
}



start_launcher() {
  (
    cd "$install"
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
      TESSARO_CONFIG="$settings" XDG_RUNTIME_DIR="$install/runtime" \
      LSAN_OPTIONS="suppressions=$here/lsan.supp" ./launcher --no-tray
  ) >"$work/launcher.log" 2>&1 &
  launcher_pid=$!
  wait_until 300 grep -qs "started:" "$work/launcher.log" || fail "not reported started"
}

stop_launcher() {
  kill -TERM "$launcher_pid"
  wait "$launcher_pid" || fail "the launcher ended with status $?"
  launcher_pid=
}

log_has() { grep -qF -- "$1" "$work/launcher.log"; }

# --- HTTPS with a self-signed certificate, and the redirect -----------------------------------
http=$(free_port)
https=$(free_port)
[[ $https != "$http" ]] || https=$((http + 1))
printf '[Tessaro]\nSERVERPORT=%s\nListenAddress=127.0.0.1\nHttpsPort=%s\nHttpsRedirect=yes\n' "$http" "$https" >"$settings"
start_launcher
certificate=$install/tessaro-https.crt key=$install/tessaro-https.key
[[ -f $certificate && -f $key ]] || fail "no self-signed certificate beside the settings"
[[ $(stat -c %a "$key") == 600 ]] || fail "the key's mode is $(stat -c %a "$key")"
log_has "Made a self-signed certificate for HTTPS: $certificate" || fail "the launcher did not say where the certificate is"
log_has "set CertificateFile and CertificateKeyFile" || fail "the launcher did not say how to replace it"
log_has "start page https://127.0.0.1:$https/index.htm" || fail "the start page is not the HTTPS one"
grep -q "^ *Listen 127.0.0.1:$https https" "$install/brisel/conf/httpd.conf" || fail "no HTTPS Listen in the configuration"

status=$(curl -s --cacert "$certificate" -o "$work/login.htm" -w '%{http_code} %{content_type}' \
  "https://127.0.0.1:$https/scripts/agendo.exe/root")
[[ $status == "200 text/html; charset=utf-8" ]] || fail "login page over HTTPS: $status"
grep -q 'name="Benutzer"' "$work/login.htm" || fail "the HTTPS answer is no login page"
[[ $(curl -s --cacert "$certificate" "https://127.0.0.1:$https/scripts/probe.cgi") == "HTTPS=on" ]] ||
  fail "the web module is not told HTTPS=on"
[[ $(curl -s "http://127.0.0.1:$http/scripts/probe.cgi?x=1" -o /dev/null -w '%{http_code} %{redirect_url}') == \
  "301 https://127.0.0.1:$https/scripts/probe.cgi?x=1" ]] || fail "plain HTTP does not redirect to HTTPS"

for protocol in tls1_2 tls1_3; do
  echo | openssl s_client -connect "127.0.0.1:$https" -"$protocol" -CAfile "$certificate" \
    -verify_return_error >"$work/$protocol.txt" 2>&1 || fail "$protocol refused: $(tail -5 "$work/$protocol.txt")"
done
for protocol in tls1 tls1_1; do
  echo | openssl s_client -connect "127.0.0.1:$https" -"$protocol" -CAfile "$certificate" \
    >"$work/$protocol.txt" 2>&1 && fail "$protocol accepted"
done
stop_launcher

# A second start keeps the certificate.
sum=$(md5sum <"$certificate")
start_launcher
[[ $(md5sum <"$certificate") == "$sum" ]] || fail "the second start made a new certificate"
log_has "Made a self-signed" && fail "the second start said it made a certificate"
stop_launcher

# --- Without HTTPS: nothing of it ---------------------------------------------------------------
# (The warning for a network address without HTTPS is checked in launcher_core_test: servers of
# the tests listen on 127.0.0.1 only.)
rm -f "$certificate" "$key"
http=$(free_port)
printf '[Tessaro]\nSERVERPORT=%s\nListenAddress=127.0.0.1\n' "$http" >"$settings"
start_launcher
log_has "warning:" && fail "a warning without cause: $(grep warning: "$work/launcher.log")"
[[ ! -e $certificate ]] || fail "a certificate was made without HttpsPort"
grep -qi "ssl" "$install/brisel/conf/httpd.conf" && ! grep -q "<IfDefine TessaroHttps>" "$install/brisel/conf/httpd.conf" &&
  fail "TLS outside its IfDefine block"
[[ $(curl -s "http://127.0.0.1:$http/scripts/probe.cgi") == "HTTPS=" ]] || fail "HTTPS set without TLS"
status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$http/scripts/agendo.exe/root")
[[ $status == 200 ]] || fail "login page over HTTP: $status"
stop_launcher
echo "PASS"
