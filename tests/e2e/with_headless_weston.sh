#!/usr/bin/env bash
# Runs a test program beside a headless Wayland compositor (weston's headless backend, software
# rendering, its debug protocol on for weston-debug and weston-screenshooter). The socket's
# absolute path is passed in TARNWICK_TEST_WAYLAND_DISPLAY.
#   with_headless_weston.sh PROGRAM ARGS...
set -uo pipefail
scratch=$(mktemp -d)
chmod 700 "$scratch"
weston_pid=
test_pid=
cleanup() {
  [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

if ! command -v weston >/dev/null; then
  echo "with_headless_weston.sh: weston is not installed (scripts/setup installs it)" >&2
  exit 1
fi
XDG_RUNTIME_DIR=$scratch weston --backend=headless-backend.so --use-pixman --width=1280 --height=800 \
  --socket=tarnwick-wayland --idle-time=0 --debug >"$scratch/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$scratch/tarnwick-wayland" ] && break
  sleep 0.1
done
if [ ! -S "$scratch/tarnwick-wayland" ]; then
  echo "with_headless_weston.sh: weston did not start" >&2
  cat "$scratch/weston.log" >&2
  exit 1
fi
export TARNWICK_TEST_WAYLAND_DISPLAY=$scratch/tarnwick-wayland
"$@" &
test_pid=$!
wait "$test_pid"
rc=$?
test_pid=
exit $rc
