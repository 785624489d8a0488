#!/usr/bin/env bash
# Builds (Release), stages an installation in build/install/, makes a demo office if the settings
# file names no data folder, writes a settings file for the demo if there is none, and runs the
# launcher without tray in the foreground: it starts the web server on the configured address
# and port (the demo: http://127.0.0.1:8080/). Ctrl-C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

install=$PWD/build/install
launcher/stage_install.sh "$install" build/bin/agendo build/bin/launcher build/bin/pdxtool

# The settings file, found as both programs find it. Root's home is closed to the web server's
# user, so as root (without TESSARO_CONFIG) the installation keeps its own settings file.
if [[ -z ${TESSARO_CONFIG:-} && $(id -u) -eq 0 ]]; then
  export TESSARO_CONFIG=$install/Tessaro.conf
fi
if [[ -n ${TESSARO_CONFIG:-} ]]; then
  settings=$TESSARO_CONFIG
else
  config_home=${XDG_CONFIG_HOME:-}
  [[ $config_home == /* ]] || config_home=$HOME/.config
  settings=$config_home/Morvik/Tessaro.conf
fi

# A value of the [Tessaro] section (names without regard to case), empty when absent.
setting() {
  [[ -f $settings ]] || return 0
  awk -v want="$(tr '[:upper:]' '[:lower:]' <<<"$1")" '
    { sub(/\r$/, ""); line = $0; gsub(/^[ \t]+|[ \t]+$/, "", line) }
    line ~ /^\[.*\]$/ { section = tolower(substr(line, 2, length(line) - 2)); next }
    section == "tessaro" && index(line, "=") > 0 {
      name = substr(line, 1, index(line, "=") - 1); gsub(/[ \t]+$/, "", name)
      if (tolower(name) == want) {
        value = substr(line, index(line, "=") + 1); gsub(/^[ \t]+/, "", value); print value; exit
      }
    }' "$settings"
}

data=$(setting DATEN)
if [[ -z $data ]]; then
  demo=$install/demo-daten
  rm -rf "$demo"
  mkdir -p "$demo"
  if build/bin/pdxtool demo "$demo"; then
    data=$demo/
    if (($(id -u) == 0)); then chown -R www-data:www-data "$demo"; fi
  else
    echo "run: no demo office: 'pdxtool demo' failed (see above). The start page works; to log in," \
      "name an office data folder as DATEN in $settings." >&2
  fi
fi

if [[ ! -f $settings ]]; then
  mkdir -p "$(dirname "$settings")"
  {
    echo "[Tessaro]"
    if [[ -n $data ]]; then echo "DATEN=$data"; fi
    echo "SERVERPORT=8080"
    echo "ListenAddress=127.0.0.1"
  } >"$settings"
  echo "run: wrote the settings file $settings"
elif [[ -n $data && -z $(setting DATEN) ]]; then
  # An existing settings file without data folder: name the demo office in it.
  if grep -qi '^[[:space:]]*\[tessaro\]' "$settings"; then
    awk -v line="DATEN=$data" '
      { print }
      !done && tolower($0) ~ /^[ \t]*\[tessaro\][ \t\r]*$/ { print line; done = 1 }
    ' "$settings" >"$settings.new" && mv "$settings.new" "$settings"
  else
    printf '[Tessaro]\nDATEN=%s\n' "$data" >>"$settings"
  fi
  echo "run: added DATEN=$data to $settings"
fi

port=$(setting SERVERPORT)
address=$(setting ListenAddress)
echo "run: settings $settings; open http://${address:-<this machine>}:${port:-80}/ (Ctrl-C stops)"

cd "$install"
status=0
./launcher --no-tray || status=$?
# The launcher hands the shutdown to the server program; wait until the server is gone.
for _ in $(seq 50); do
  pid=$(cat brisel/run/httpd.pid 2>/dev/null) || break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
exit "$status"
