#!/usr/bin/env bash
# Whole-process figure: seconds from SIGTERM to exit while tarnwick's feed fetch and update check
# both wait on a server that accepts and never answers, with the exit status and the number of
# crash logs left behind. Runs on the offscreen platform; needs python3 and bc.
# usage: bench/quit/measure-quit.sh TARNWICK_BINARY [RUNS]
set -euo pipefail
binary=$(realpath "${1:?usage: $0 TARNWICK_BINARY [RUNS]}")
runs=${2:-5}
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$work/port" <<'PY' &
import os, socket, sys
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
with open(sys.argv[1] + ".tmp", "w") as out:
    out.write(str(listener.getsockname()[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held = []
while True:
    held.append(listener.accept()[0])  # never answers
PY
server=$!
while [ ! -s "$work/port" ]; do sleep 0.1; done
port=$(cat "$work/port")

for run in $(seq "$runs"); do
  home=$work/run$run
  for d in home config/tarnwick state data cache runtime; do mkdir -p "$home/$d"; done
  chmod 700 "$home/runtime"
  cat > "$home/config/tarnwick/tarnwick.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>ServerURL</key><string>http://127.0.0.1:$port</string><key>Update</key><integer>1</integer><key>Region</key><integer>0</integer></dict></plist>
PLIST
  HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data \
    XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
    "$binary" > "$home/log" 2>&1 &
  app=$!
  sleep 4 # the feed fetch, and after 2 s the update check, now wait on the silent server
  start=$(date +%s.%N)
  kill -TERM "$app"
  set +e
  wait "$app"
  status=$?
  set -e
  end=$(date +%s.%N)
  logs=$(find "$home/state" -name 'Tarnwick.*.log' | wc -l)
  printf 'run %d: exit status %d, %.3f s from SIGTERM to exit, crash logs %d\n' "$run" "$status" "$(echo "$end - $start" | bc)" "$logs"
  # A collector started by a false crash report is ended here, found by its private HOME.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qx "HOME=$home/home"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
done
