#!/usr/bin/env bash
# HTTPS of the launcher's web server, with a real Apache on 127.0.0.1:
#  - HttpsPort set, no certificate named: the launcher makes a self-signed certificate beside the
#    settings (the key readable by its owner only), says where it is, and serves the login page
#    over HTTPS (curl trusts the generated certificate); the web module runs with HTTPS=on; only
#    TLS 1.2 and 1.3 are spoken; HttpsRedirect sends plain HTTP to HTTPS; a second start reuses
#    the certificate;
#  - every answer carries the security headers, the web server's own too (400, 404, 413, 414,
#    500 and 404 under /scripts/, 405 for TRACE, the redirect), with HSTS over HTTPS only; the
#    web module's own headers are kept, not doubled; only the program runs under /scripts/
#    (nothing else there is run or served); the redirect names the configured address, not the
#    Host the client sent; the web module is told its state and log folders;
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
# The launcher looks for the office's employee table before it starts; the login page is enough.
mkdir -p "$install/daten"
touch "$install/daten/Mitarb.db"
# The web module with two paths of a probe in front: /probe shows what it is told about the
# connection and its folders, /broken answers no header (the web server's 500).
scripts=$install/brisel/scripts
mv "$scripts/agendo.exe" "$scripts/agendo.real"
cat >"$scripts/agendo.exe" <<'PROBE'
#!/bin/sh
case "$PATH_INFO" in
  /probe) printf 'Content-Type: text/plain\r\n\r\nHTTPS=%s\nSTATE=%s\nLOGS=%s\n' "$HTTPS" "$TESSARO_STATE" "$TESSARO_LOGS" ;;
  /broken) echo "kein Kopf" ;;
  *) exec ./agendo.real "$@" ;;
esac
PROBE
chmod 755 "$scripts/agendo.exe"
# Files beside the program that must be neither run nor served.
printf '#!/bin/sh\necho "Content-Type: text/plain"\necho\necho ran\n' >"$scripts/other.cgi"
chmod 755 "$scripts/other.cgi"
echo "a line of the access log" >"$scripts/Tessaro.log"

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
  wait_until 300 grep -qs "gestartet:" "$work/launcher.log" || fail "not reported started"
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
printf '[Tessaro]\nDATEN=%s/daten/\nSERVERPORT=%s\nListenAddress=127.0.0.1\nHttpsPort=%s\nHttpsRedirect=yes\n' \
  "$install" "$http" "$https" >"$settings"
start_launcher
certificate=$install/tessaro-https.crt key=$install/tessaro-https.key
[[ -f $certificate && -f $key ]] || fail "no self-signed certificate beside the settings"
[[ $(stat -c %a "$key") == 600 ]] || fail "the key's mode is $(stat -c %a "$key")"
log_has "Selbst signiertes Zertifikat für HTTPS angelegt: $certificate" ||
  fail "the launcher did not say where the certificate is"
log_has "tragen Sie CertificateFile und CertificateKeyFile" || fail "the launcher did not say how to replace it"
log_has "Startseite https://127.0.0.1:$https/index.htm" || fail "the start page is not the HTTPS one"
grep -q "^ *Listen 127.0.0.1:$https https" "$install/brisel/conf/httpd.conf" || fail "no HTTPS Listen in the configuration"

status=$(curl -s --cacert "$certificate" -o "$work/login.htm" -w '%{http_code} %{content_type}' \
  "https://127.0.0.1:$https/scripts/agendo.exe/root")
[[ $status == "200 text/html; charset=utf-8" ]] || fail "login page over HTTPS: $status"
grep -q 'name="Benutzer"' "$work/login.htm" || fail "the HTTPS answer is no login page"
probe=$(curl -s --cacert "$certificate" "https://127.0.0.1:$https/scripts/agendo.exe/probe")
[[ $probe == *"HTTPS=on"* ]] || fail "the web module is not told HTTPS=on: $probe"
# Its own folders, outside the folders the web server serves (htdocs) and runs (scripts).
server=$(readlink -f "$install/brisel")
[[ $probe == *"STATE=$server/state"* && $probe == *"LOGS=$server/logs"* ]] || fail "the web module's folders: $probe"
[[ $(curl -s "http://127.0.0.1:$http/scripts/agendo.exe/probe?x=1" -o /dev/null -w '%{http_code} %{redirect_url}') == \
  "301 https://127.0.0.1:$https/scripts/agendo.exe/probe?x=1" ]] || fail "plain HTTP does not redirect to HTTPS"

# The headers of an answer: status line and header lines, CR removed.
answer_headers() { curl -s -o /dev/null -D - --path-as-is "$@" | tr -d '\r'; }
# Every security header once (CSP as the web server sets it, unless `own` says the web module's),
# HSTS exactly when `hsts` is yes.
check_headers() {
  local what=$1 headers=$2 status=$3 hsts=$4 csp=${5:-"default-src 'none'; script-src 'self'; style-src"}
  [[ $(head -1 <<<"$headers") == "HTTP/1.1 $status"* ]] || fail "$what: $(head -1 <<<"$headers"), expected $status"
  for header in "Content-Security-Policy: $csp" "X-Content-Type-Options: nosniff" "Referrer-Policy: same-origin"; do
    [[ $(grep -ciF -- "${header%%:*}:" <<<"$headers") == 1 ]] || fail "$what: ${header%%:*} not once: $headers"
    grep -qiF -- "$header" <<<"$headers" || fail "$what: no $header: $headers"
  done
  if [[ $hsts == yes ]]; then
    [[ $(grep -ci "^Strict-Transport-Security: max-age=31536000" <<<"$headers") == 1 ]] || fail "$what: HSTS: $headers"
  else
    grep -qi "^Strict-Transport-Security" <<<"$headers" && fail "$what: HSTS over plain HTTP"
  fi
  echo "$what: $(head -1 <<<"$headers"), security headers$([[ $hsts == yes ]] && echo " and HSTS")"
}
long_path=/$(printf 'a%.0s' {1..9000})
big_body=$work/big-body
head -c 1100000 /dev/zero | tr '\0' a >"$big_body"
# The web server's own answers over HTTPS.
tls=(--cacert "$certificate")
base=https://127.0.0.1:$https
check_headers "400 (bad URL)" "$(answer_headers "${tls[@]}" "$base/%zz")" 400 yes
check_headers "404 (static)" "$(answer_headers "${tls[@]}" "$base/nicht-da.htm")" 404 yes
check_headers "413 (1.1 MB body)" "$(answer_headers "${tls[@]}" --data-binary "@$big_body" "$base/scripts/agendo.exe/tessaro")" \
  413 yes
check_headers "414 (9000-byte URL)" "$(answer_headers "${tls[@]}" "$base$long_path")" 414 yes
check_headers "405 (TRACE)" "$(answer_headers "${tls[@]}" -X TRACE "$base/index.htm")" 405 yes
check_headers "500 (program without header)" "$(answer_headers "${tls[@]}" "$base/scripts/agendo.exe/broken")" 500 yes
# Under /scripts/ only the program: a log, another program, the templates, the folder itself.
for path in /scripts/Tessaro.log /scripts/other.cgi /scripts/formulare/login.htm /scripts/ /scripts/agendo.real; do
  check_headers "404 ($path)" "$(answer_headers "${tls[@]}" "$base$path")" 404 yes
done
# The web module's own answer keeps its own policy, once.
check_headers "200 (the web module)" "$(answer_headers "${tls[@]}" "$base/scripts/agendo.exe/root")" 200 yes \
  "default-src 'none'; script-src 'self' 'unsafe-hashes'"
check_headers "200 (start page)" "$(answer_headers "${tls[@]}" "$base/index.htm")" 200 yes
# Plain HTTP: the redirect (to the configured address whatever Host the client names) and the
# server's own error, without HSTS.
redirect=$(answer_headers -H "Host: evil.example:$http" "http://127.0.0.1:$http/index.htm?a=1")
check_headers "301 (redirect to HTTPS)" "$redirect" 301 no
grep -qx "Location: https://127.0.0.1:$https/index.htm?a=1" <<<"$redirect" || fail "redirect: $redirect"
check_headers "400 over HTTP" "$(answer_headers "http://127.0.0.1:$http/%zz")" 400 no
# The server's own redirect of a folder without its "/" names the configured address too.
folder_redirect=$(answer_headers "${tls[@]}" -H "Host: evil.example:$https" "$base/images")
check_headers "301 (folder without /)" "$folder_redirect" 301 yes
grep -qx "Location: https://127.0.0.1:$https/images/" <<<"$folder_redirect" || fail "folder redirect: $folder_redirect"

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
printf '[Tessaro]\nDATEN=%s/daten/\nSERVERPORT=%s\nListenAddress=127.0.0.1\n' "$install" "$http" >"$settings"
start_launcher
log_has "Warnung:" && fail "a warning without cause: $(grep Warnung: "$work/launcher.log")"
[[ ! -e $certificate ]] || fail "a certificate was made without HttpsPort"
grep -qi "ssl" "$install/brisel/conf/httpd.conf" && ! grep -q "<IfDefine TessaroHttps>" "$install/brisel/conf/httpd.conf" &&
  fail "TLS outside its IfDefine block"
[[ $(curl -s "http://127.0.0.1:$http/scripts/agendo.exe/probe") == "HTTPS="$'\n'* ]] || fail "HTTPS set without TLS"
check_headers "404 without HTTPS" "$(answer_headers "http://127.0.0.1:$http/scripts/Tessaro.log")" 404 no
check_headers "405 (TRACE) without HTTPS" "$(answer_headers -X TRACE "http://127.0.0.1:$http/")" 405 no
status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$http/scripts/agendo.exe/root")
[[ $status == 200 ]] || fail "login page over HTTP: $status"
stop_launcher
echo "PASS"
