#!/usr/bin/env bash
# Runs a test program on an X display of its own (Xvfb) managed by openbox, a window manager that
# honours _NET_ACTIVE_WINDOW; the display is passed in TARNWICK_TEST_DISPLAY.
#   with_openbox_display.sh PROGRAM ARGS...
set -uo pipefail
for program in Xvfb openbox xprop; do
  if ! command -v "$program" >/dev/null; then
    echo "with_openbox_display.sh: $program is not installed (scripts/setup installs it)" >&2
    exit 1
  fi
done
scratch=$(mktemp -d)
xvfb_pid=
openbox_pid=
test_pid=
cleanup() {
  [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

display=
for _ in $(seq 10); do
  number=$((100 + RANDOM % 900))
  [ -e "/tmp/.X11-unix/X$number" ] && continue
  Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    DISPLAY=":$number" xprop -root >/dev/null 2>&1 && { display=":$number"; break; }
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$display" ] && break
  kill "$xvfb_pid" 2>/dev/null
  xvfb_pid=
done
if [ -z "$display" ]; then
  echo "with_openbox_display.sh: no X display could be started" >&2
  exit 1
fi
# Its own configuration folder, so a user's openbox settings do not change what is tested.
DISPLAY=$display XDG_CONFIG_HOME=$scratch HOME=$scratch openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 50); do
  DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
export TARNWICK_TEST_DISPLAY=$display TARNWICK_TEST_OPENBOX=1
"$@" &
test_pid=$!
wait "$test_pid"
rc=$?
test_pid=
if [ "$rc" != 0 ]; then
  echo "--- openbox's log" >&2
  cat "$scratch/openbox.log" >&2
fi
exit $rc
