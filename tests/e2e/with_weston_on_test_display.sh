#!/usr/bin/env bash
# Runs a test program beside weston on its X11 backend, its output a 1280x800 X window at the top
# left of the test display (TARNWICK_TEST_DISPLAY), so that pointer and keys sent there with
# xdotool reach Wayland clients as seat input, which the headless backend has no way to give.
# Only weston sees the X display; its socket's absolute path is passed in
# TARNWICK_TEST_WAYLAND_DISPLAY.
#   with_weston_on_test_display.sh PROGRAM ARGS...
set -uo pipefail
if [ -z "${TARNWICK_TEST_DISPLAY:-}" ]; then
  echo "with_weston_on_test_display.sh: TARNWICK_TEST_DISPLAY is not set (scripts/test starts Xvfb)" >&2
  exit 1
fi
for program in weston xdotool; do
  if ! command -v "$program" >/dev/null; then
    echo "with_weston_on_test_display.sh: $program is not installed (scripts/setup installs it)" >&2
    exit 1
  fi
done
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

DISPLAY=$TARNWICK_TEST_DISPLAY XDG_RUNTIME_DIR=$scratch weston --backend=x11-backend.so --use-pixman \
  --width=1280 --height=800 --socket=tarnwick-wayland --idle-time=0 --debug >"$scratch/weston.log" 2>&1 &
weston_pid=$!
window=
for _ in $(seq 100); do
  if [ -S "$scratch/tarnwick-wayland" ]; then
    window=$(DISPLAY=$TARNWICK_TEST_DISPLAY xdotool search --onlyvisible --class '^Weston Compositor$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
  fi
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "with_weston_on_test_display.sh: weston did not start on $TARNWICK_TEST_DISPLAY" >&2
  cat "$scratch/weston.log" >&2
  exit 1
fi
# Keys typed with xdotool go to weston's window even if another program left the X focus elsewhere.
if ! DISPLAY=$TARNWICK_TEST_DISPLAY xdotool windowfocus --sync "$window"; then
  echo "with_weston_on_test_display.sh: cannot give weston's window the X focus" >&2
  exit 1
fi
export TARNWICK_TEST_WAYLAND_DISPLAY=$scratch/tarnwick-wayland
"$@" &
test_pid=$!
wait "$test_pid"
rc=$?
test_pid=
if [ "$rc" != 0 ]; then
  echo "--- weston's log" >&2
  cat "$scratch/weston.log" >&2
fi
exit $rc
