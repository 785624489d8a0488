# The staged installation's web server, started by the launcher on 127.0.0.1, for the shell tests
# that send it real requests (sourced). The test sets launcher_program, agendo_program,
# pdxtool_program, work and repo, then calls stage_webserver NAME; it may set `mode`, which fail()
# names.
#   stage_webserver NAME  installs into a fresh /tmp/NAME.XXXXXX (readable by the web server's
#                         user, who runs agendo when started as root) with a small demo office in
#                         $data, the settings file $settings on a free port ($port, $url), and
#                         the PDF document of address 1 ($number, $file_name); removed on exit
#   start_launcher        the launcher without tray, until the start page answers
#   stop_launcher         the launcher and whatever is left of its server

stage_webserver() {
  rm -rf "$work"
  mkdir -p "$work/runtime"
  chmod 700 "$work/runtime"
  install=$(mktemp -d "/tmp/$1.XXXXXX")
  chmod 755 "$install"
  data="$install/daten"
  settings="$install/Tessaro.conf"
  launcher_pid=
  trap cleanup EXIT

  "$repo/launcher/stage_install.sh" "$install" "$agendo_program" "$launcher_program" "$pdxtool_program"
  "$install/pdxtool" demo "$data" --scale small >/dev/null
  if (($(id -u) == 0)); then chown -R www-data:www-data "$data"; fi

  # A PDF document of address 1: its number and file (the post.db dump is CSV with a header).
  IFS=, read -r number file_name < <("$install/pdxtool" dump "$data/post.db" | python3 -c '
import csv, sys
for row in csv.DictReader(sys.stdin):
    if row["LftNr"] == "1" and row["Art"].upper() == "PDF":
        number, art = int(row["Nummer"]), row["Art"]
        print(f"{number},{1:5d}{number:3d}.{art}".replace(" ", "_"))
        break')
  [[ -n $number && -f $data/post/$file_name ]] || fail "no PDF document of address 1 ($number, $file_name)"

  port=
  for _ in $(seq 50); do
    local candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
  done
  printf '[Tessaro]\nDATEN=%s/\nSERVERPORT=%s\nListenAddress=127.0.0.1\n' "$data" "$port" >"$settings"
  chmod 644 "$settings"
  url="http://127.0.0.1:$port"
}

stop_launcher() {
  if [[ -n $launcher_pid ]]; then
    kill -TERM "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
    launcher_pid=
  fi
  "$install/brisel/apache" -k shutdown 2>/dev/null || true
}

cleanup() {
  stop_launcher
  cp -r "$install/brisel/logs" "$work/" 2>/dev/null || true
  rm -rf "$install"
}

fail() {
  echo "FAIL${mode:+ ($mode)}: $*"
  echo "--- launcher.log"; cat "$work/launcher.log" 2>/dev/null || true
  echo "--- error.log"; tail -20 "$install/brisel/logs/error.log" 2>/dev/null || true
  exit 1
}

start_launcher() {
  (cd "$install" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    TESSARO_CONFIG="$settings" XDG_RUNTIME_DIR="$work/runtime" \
    LSAN_OPTIONS="suppressions=$repo/launcher/lsan.supp" ./launcher --no-tray) >"$work/launcher.log" 2>&1 &
  launcher_pid=$!
  for _ in $(seq 300); do
    if grep -q "gestartet:" "$work/launcher.log" &&
      [[ $(curl -s -o /dev/null -w '%{http_code}' "$url/index.htm") == 200 ]]; then
      return 0
    fi
    sleep 0.1
  done
  fail "the web server did not start"
}
