#!/usr/bin/env bash
# Stages a Tessaro installation in a folder, laid out as the launcher expects it:
#   DEST/launcher, DEST/launcher-tray (when it lies beside LAUNCHER), DEST/pdxtool,
#   DEST/tessaro-settings         the programs
#   DEST/brisel/                  the server folder: a copy of site/ (server program "apache",
#                                 installer "itessaro", conf/httpd.def, htdocs/, scripts/) with
#                                 the web module as scripts/agendo.exe
# Logs and state of an earlier run stay; everything else of the server folder is copied afresh.
#
# usage: stage_install.sh DEST AGENDO LAUNCHER [PDXTOOL [TESSARO_SETTINGS]]
set -euo pipefail

if (($# < 3)); then
  echo "usage: $0 DEST AGENDO LAUNCHER [PDXTOOL [TESSARO_SETTINGS]]" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
dest=$1 agendo=$2 launcher=$3 pdxtool=${4:-} settings_tool=${5:-}
server="$dest/brisel"

mkdir -p "$server"
rm -rf "$server/bin" "$server/conf" "$server/htdocs" "$server/scripts" "$server/apache" \
  "$server/itessaro"
cp -a "$source_dir/site/." "$server/"
rm -rf "$server/conf/httpd.conf" "$server/run"
cp "$agendo" "$server/scripts/agendo.exe"
cp "$launcher" "$dest/launcher"
tray=$(dirname "$launcher")/launcher-tray
if [[ -x $tray ]]; then cp "$tray" "$dest/launcher-tray"; fi
if [[ -n $pdxtool ]]; then cp "$pdxtool" "$dest/pdxtool"; fi
if [[ -n $settings_tool ]]; then cp "$settings_tool" "$dest/tessaro-settings"; fi

# Started by root, the web server runs the web module as www-data (see conf/httpd.def), which
# must reach it; the launcher makes the folders it writes (logs/, state/) for www-data.
if (($(id -u) == 0)); then
  if ! runuser -u www-data -- test -x "$server/scripts/agendo.exe"; then
    echo "stage_install: the web server user www-data cannot reach $server;" \
      "put the installation in a folder every user can enter" >&2
    exit 1
  fi
fi
