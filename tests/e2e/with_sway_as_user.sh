#!/usr/bin/env bash
# Runs a test program beside headless sway (wlroots' headless backend, software rendering) on a
# session bus of its own, for a panel (waybar) the test starts itself. sway refuses to run as root,
# so under root the whole run (sway, the bus, the test and what it starts) goes to an unprivileged
# user made for it. The compositor's socket's absolute path is passed in
# TARNWICK_TEST_SWAY_DISPLAY. Screenshots written to TARNWICK_SCREENSHOT_DIR by the test are
# copied there from the user's own folder.
#   with_sway_as_user.sh PROGRAM ARGS...
set -uo pipefail
user=tarnwick-e2e

if [ "${1:-}" != --inside ]; then
  for program in sway waybar grim dbus-run-session setpriv; do
    if ! command -v "$program" >/dev/null; then
      echo "with_sway_as_user.sh: $program is not installed (scripts/setup installs it)" >&2
      exit 1
    fi
  done
  scratch=$(mktemp -d)
  chmod 700 "$scratch"
  shots=${TARNWICK_SCREENSHOT_DIR:-}
  child=
  cleanup() {
    [ -n "$child" ] && kill "$child" 2>/dev/null
    wait 2>/dev/null
    if [ -n "$shots" ] && [ -d "$scratch/shots" ]; then
      cp "$scratch"/shots/*.png "$shots"/ 2>/dev/null
    fi
    rm -rf "$scratch"
  }
  trap cleanup EXIT
  trap 'exit 143' TERM INT HUP
  mkdir "$scratch/shots"
  as_user=()
  if [ "$(id -u)" = 0 ]; then
    id -u "$user" >/dev/null 2>&1 \
      || useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" \
      || id -u "$user" >/dev/null 2>&1 || { echo "with_sway_as_user.sh: cannot make user $user" >&2; exit 1; }
    chown -R "$user:" "$scratch"
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --)
  fi
  "${as_user[@]}" env HOME="$scratch" XDG_RUNTIME_DIR="$scratch" TMPDIR="$scratch" \
    TARNWICK_SCREENSHOT_DIR="${shots:+$scratch/shots}" \
    dbus-run-session -- "$0" --inside "$@" &
  child=$!
  wait "$child"
  rc=$?
  child=
  exit $rc
fi

# ---- as the user, on the new session bus ----
shift
sway_pid=
test_pid=
cleanup() {
  [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
cat >"$XDG_RUNTIME_DIR/sway.conf" <<'CONF'
xwayland disable
output HEADLESS-1 resolution 1024x600 background #000000 solid_color
default_border none
CONF
unset WAYLAND_DISPLAY DISPLAY SWAYSOCK
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$XDG_RUNTIME_DIR/sway.conf" >"$XDG_RUNTIME_DIR/sway.log" 2>&1 &
sway_pid=$!
socket=
for _ in $(seq 100); do
  socket=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n 1)
  [ -n "$socket" ] && break
  kill -0 "$sway_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$socket" ]; then
  echo "with_sway_as_user.sh: sway did not start" >&2
  cat "$XDG_RUNTIME_DIR/sway.log" >&2
  exit 1
fi
export TARNWICK_TEST_SWAY_DISPLAY=$XDG_RUNTIME_DIR/$socket
"$@" &
test_pid=$!
wait "$test_pid"
rc=$?
test_pid=
if [ "$rc" != 0 ]; then
  echo "--- sway's log" >&2
  cat "$XDG_RUNTIME_DIR/sway.log" >&2
fi
exit $rc
