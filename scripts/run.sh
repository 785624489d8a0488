#!/usr/bin/env bash
# Builds (Release), stages an installation in build/install/, makes a demo office if the settings
# file names no data folder, writes a settings file for the demo if there is none, and runs the
# launcher without tray in the foreground: it starts the web server on the configured address
# and port (the demo: http://127.0.0.1:8080/) and says the start page once the server answers
# there ("gestartet: ..."). When this installation's launcher runs already, it says so and opens
# that one's start page; when the server cannot listen on the port (another program holds it),
# the run ends with the server's message and status 1. Ctrl-C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

install=$PWD/build/install
launcher/stage_install.sh "$install" build/bin/agendo build/bin/launcher build/bin/pdxtool \
  build/bin/tessaro-settings

# The settings file, found as every program finds it (tessaro-settings reads it by their rules).
# Root's home is closed to the web server's user, so as root (without TESSARO_CONFIG) the
# installation keeps its own settings file.
if [[ -z ${TESSARO_CONFIG:-} && $(id -u) -eq 0 ]]; then
  export TESSARO_CONFIG=$install/Tessaro.conf
fi
settings_tool=$install/tessaro-settings
settings=$("$settings_tool" path) || { echo "run: neither TESSARO_CONFIG nor HOME is set" >&2; exit 1; }

# A value as the programs read it; empty when absent. A value in error stops the run.
setting() {
  local value status=0
  value=$("$settings_tool" get "$1") || status=$?
  case $status in
    0) printf '%s' "$value" ;;
    1) ;;
    *) echo "run: fix the settings file $settings (see docs/settings.md)" >&2; exit 1 ;;
  esac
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
  "$settings_tool" set DATEN "$data"
  echo "run: added DATEN=$data to $settings"
fi
"$settings_tool" check | grep -v ': ok$' || true

echo "run: settings $settings; the launcher starts the web server on port $(setting SERVERPORT)" \
  "and names the start page once it answers (Ctrl-C stops)"

cd "$install"
# The launcher stops the web server on Ctrl-C (or SIGTERM, SIGHUP) and ends once it is gone.
exec ./launcher --no-tray
