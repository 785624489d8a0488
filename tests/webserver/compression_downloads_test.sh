#!/usr/bin/env bash
# The installation's web server configuration at work (see CMakeLists.txt), run twice: as shipped,
# with the web server sending downloads itself (libapache2-mod-xsendfile), and with that module
# taken out of the configuration, where agendo streams the file. Both ways every answer must be
# the same to the client: the page's bytes (compressed only for a client that asks), the
# document's bytes and headers.
#
# usage: compression_downloads_test.sh LAUNCHER AGENDO PDXTOOL WORKDIR
set -euo pipefail

launcher_program=$1 agendo_program=$2 pdxtool_program=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

mode=setup
# shellcheck source=../support/staged_webserver.sh
source "$repo/tests/support/staged_webserver.sh"
stage_webserver tessaro-webserver-test
login='Benutzer=DEMO&Password=GAST'

# POSTs a form body; keeps the head in $1.head and the body as sent in $1.body.
post() {
  local name=$1 path=$2 body=$3
  shift 3
  curl -s -D "$work/$name.head" -o "$work/$name.body" --data "$body" "$@" "$url/scripts/agendo.exe$path"
}
header() { grep -i "^$2:" "$work/$1.head" | head -1 | cut -d' ' -f2- | tr -d '\r'; }

for mode in "module" "no module"; do
  if [[ $mode == "no module" ]]; then
    # As on a machine without the package: the configuration's test for the module's file fails.
    sed -i 's#mod_xsendfile\.so#mod_xsendfile-absent.so#g' "$install/brisel/conf/httpd.def"
  fi
  start_launcher
  conf="$install/brisel/conf/httpd.conf"
  grep -q 'XSendFilePath "/proc"' "$conf" || fail "XSendFilePath is not /proc (where agendo names the descriptor it checked)"

  # A list page: the same bytes to every client, compressed only for those that ask. The pages
  # carry a session whose expiry counts from the login's second: the lists go with one session.
  post session "/tessaro" "$login&Anfrage=Termine"
  token=$(grep -o 'name="Password" value="[^"]*"' "$work/session.body" | head -1 | sed 's/.*value="//; s/"$//')
  [[ $token == S1.* ]] || fail "the plan carries no session"
  session_login="Benutzer=DEMO&Password=$token"
  post list "/tessaro" "$session_login&Anfrage=Kunden"
  [[ -z $(header list Content-Encoding) ]] || fail "compressed for a client that did not ask"
  grep -q 'name="Kunde"' "$work/list.body" || fail "the customer list is no list"
  post list-gzip "/tessaro" "$session_login&Anfrage=Kunden" -H 'Accept-Encoding: gzip'
  [[ $(header list-gzip Content-Encoding) == gzip ]] || fail "no gzip for a client that takes it"
  gunzip -c <"$work/list-gzip.body" | cmp -s - "$work/list.body" || fail "the gzip page differs from the page"
  post list-br "/tessaro" "$session_login&Anfrage=Kunden" -H 'Accept-Encoding: gzip, deflate, br'
  [[ $(header list-br Content-Encoding) == br ]] || fail "no Brotli for a client that takes it"
  (($(stat -c %s "$work/list-br.body") * 3 < $(stat -c %s "$work/list.body"))) || fail "Brotli did not shrink the page"
  curl -s -D "$work/css.head" -o /dev/null -H 'Accept-Encoding: gzip' "$url/tessaro.css"
  [[ $(header css Content-Encoding) == gzip ]] || fail "the stylesheet is not compressed"

  # The download: the file's bytes and headers, never compressed, whoever sends it.
  post download "/tessaro" "$login&Datei=$number&LftNr=1" -H 'Accept-Encoding: gzip, deflate, br'
  cmp -s "$work/download.body" "$data/post/$file_name" || fail "the download is not the file's bytes"
  [[ -z $(header download Content-Encoding) ]] || fail "the download was compressed"
  [[ $(header download Content-Type) == application/pdf ]] || fail "Content-Type $(header download Content-Type)"
  [[ $(header download Content-Disposition) == "inline; filename=\"$file_name\"" ]] || fail "Content-Disposition"
  [[ $(header download Cache-Control) == 'private, no-store' ]] || fail "Cache-Control"
  [[ $(header download Title) == "$file_name" ]] || fail "Title"
  [[ -z $(header download X-Sendfile) ]] || fail "the file's path reached the client"
  # Only the web server's module adds a validator of the file it sent.
  if [[ $mode == module ]]; then
    [[ -n $(header download ETag) ]] || fail "the web server did not send the file itself"
  else
    [[ -z $(header download ETag) ]] || fail "the module sent the file although it is not loaded"
  fi
  # A document without its file: the headers and no content, as before.
  mv "$data/post/$file_name" "$work/moved.pdf"
  post missing "/tessaro" "$login&Datei=$number&LftNr=1"
  mv "$work/moved.pdf" "$data/post/$file_name"
  [[ $(header missing Content-Type) == application/pdf && ! -s $work/missing.body ]] ||
    fail "a missing file: $(head -1 "$work/missing.head") $(stat -c %s "$work/missing.body") bytes"

  stop_launcher
  echo "ok: $mode"
done
echo "PASS"
