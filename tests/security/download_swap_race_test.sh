#!/usr/bin/env bash
# A document of the office is swapped in a loop, as a hostile user with write access to post/
# could: its name becomes a link to a file outside post/ that only the web server's user may
# read, then the document again. Meanwhile it is downloaded through the real web server at least
# 2,000 times. Every answer must be the document's bytes or the empty answer of a document that
# cannot be sent (the name was a link when agendo checked it); none may carry a byte of the other
# file. The answers also go out "private, no-store". Run twice: as shipped, where the web server
# sends the descriptor agendo checked (mod_xsendfile, /proc/<pid>/fd/<n>), and with that module
# taken out of the configuration, where agendo sends the bytes itself (a fifth of the downloads).
#
# usage: download_swap_race_test.sh LAUNCHER AGENDO PDXTOOL WORKDIR [DOWNLOADS]
set -euo pipefail

launcher_program=$1 agendo_program=$2 pdxtool_program=$3 work=$4 downloads=${5:-2000}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

# shellcheck source=../support/staged_webserver.sh
source "$repo/tests/support/staged_webserver.sh"
stage_webserver tessaro-swap-race

# The document: 256 KiB of a pattern; the secret: a file beside the data folder.
python3 -c 'import sys; sys.stdout.buffer.write((b"%PDF-document-bytes " * 13108)[:262144])' >"$data/post/$file_name"
printf 'SECRET-OUTSIDE-POST %.0s' $(seq 200) >"$install/secret.txt"
if (($(id -u) == 0)); then
  chown -R www-data:www-data "$data"
  chown www-data:www-data "$install/secret.txt"
fi
chmod 600 "$install/secret.txt"

for mode in module "no module"; do
  count=$downloads
  if [[ $mode == "no module" ]]; then
    # As on a machine without the package: the configuration's test for the module's file fails.
    sed -i 's#mod_xsendfile\.so#mod_xsendfile-absent.so#g' "$install/brisel/conf/httpd.def"
    count=$((downloads / 5))
  fi
  start_launcher

# The swapper and the client in one Python process: the swapper thread renames a link and the
# document into place in turn, every fraction of a millisecond (each rename is atomic, as an
# attacker's would be); the client posts the download over a kept-alive connection.
python3 - "$url" "$data/post/$file_name" "$install/secret.txt" "$number" "$count" "$mode" <<'PYTHON' ||
import http.client, os, sys, threading, time, urllib.parse

url, document, secret, number, downloads, mode = sys.argv[1:7]
downloads = int(downloads)
expected = open(document, "rb").read()
host, port = urllib.parse.urlsplit(url).hostname, urllib.parse.urlsplit(url).port
folder = os.path.dirname(document)
kept = os.path.join(folder, ".kept-document")
link = os.path.join(folder, ".swap-link")
os.link(document, kept)  # the document's bytes, under a second name to rename back from
# (rename() between two names of one file does nothing: both names are put right at the end)
stop = threading.Event()
swaps = [0]

def swapper():
    while not stop.is_set():
        try:
            os.unlink(link)
        except FileNotFoundError:
            pass
        os.symlink(secret, link)
        os.rename(link, document)          # the name leads outside post/
        time.sleep(0.0002)
        os.link(kept, link)
        os.rename(link, document)          # the document again
        swaps[0] += 1
        time.sleep(0.0002)                 # leave the machine to the web server

thread = threading.Thread(target=swapper, daemon=True)
thread.start()
body = urllib.parse.urlencode({"Benutzer": "DEMO", "Password": "GAST", "LftNr": "1", "Datei": number})
answers = {"document": 0, "empty": 0}
problems = []
counting = threading.Lock()

def client(count):
    try:
        download(count)
    except Exception as error:  # a refused connection, a timeout: the run failed
        with counting:
            problems.append(repr(error))

def download(count):
    connection = None
    for i in range(count):
        if problems:
            return
        if connection is None:
            connection = http.client.HTTPConnection(host, port, timeout=60)
        connection.request("POST", "/scripts/agendo.exe/tessaro", body,
                           {"Content-Type": "application/x-www-form-urlencoded"})
        response = connection.getresponse()
        content = response.read()
        problem = None
        if response.status != 200:
            problem = f"status {response.status}: {content[:200]!r}"
        elif b"SECRET-OUTSIDE-POST" in content:
            problem = f"bytes of the file outside post/ were sent ({len(content)} bytes)"
        elif content not in (expected, b""):
            problem = f"{len(content)} bytes that are neither the document nor empty"
        elif response.getheader("Cache-Control") != "private, no-store":
            problem = f"Cache-Control {response.getheader('Cache-Control')!r}"
        elif response.getheader("X-Sendfile"):
            problem = "a path reached the client"
        elif content and (response.getheader("ETag") is None) == (mode == "module"):
            # Only the web server's module adds a validator of the file it sent.
            problem = f"ETag {response.getheader('ETag')!r}: not sent the {mode} way"
        with counting:
            if problem:
                problems.append(problem)
                return
            answers["document" if content else "empty"] += 1
        if response.will_close:
            connection.close()
            connection = None

# Two clients at once, as two field workers would: the machine's cores both serve downloads.
clients = [threading.Thread(target=client, args=(downloads // 2 + downloads % 2 * (n == 0),)) for n in range(2)]
try:
    for c in clients:
        c.start()
    for c in clients:
        c.join()
finally:
    stop.set()
    thread.join()
    os.replace(kept, document)
    for name in (kept, link):
        if os.path.lexists(name):
            os.unlink(name)
if problems:
    sys.exit("download: " + problems[0])
if answers["document"] + answers["empty"] != downloads:
    sys.exit(f"only {answers['document'] + answers['empty']} of {downloads} downloads answered")
print(f"{mode}: {downloads} downloads while the name was swapped {swaps[0]} times: "
      f"{answers['document']} the document, {answers['empty']} empty, 0 from outside post/")
if answers["document"] == 0 or answers["empty"] == 0:
    sys.exit("the swaps never met a download: the race was not tried")
PYTHON
    fail "the race ($mode)"
  stop_launcher
done
echo "PASS"
