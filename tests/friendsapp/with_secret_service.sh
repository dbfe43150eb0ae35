#!/usr/bin/env bash
# Runs one test program on a private session bus of its own.
#   with_secret_service.sh keyring PROGRAM ARGS...  an unlocked gnome-keyring serves the Secret Service
#   with_secret_service.sh none PROGRAM ARGS...     nothing serves it, and nothing can be activated
# DISPLAY is cleared so the keyring never waits on a password dialog.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1
shift

case "$mode" in
keyring)
  exec dbus-run-session -- "$0" inner-keyring "$@"
  ;;
none)
  exec dbus-run-session --config-file="$here/bus-without-services.conf" -- "$0" inner-none "$@"
  ;;
inner-keyring)
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -m 700 "$scratch/run"
  export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
  unset DISPLAY WAYLAND_DISPLAY
  printf 'unlock' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring_pid=$!
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
      break
    fi
    sleep 0.1
  done
  # Tests stop and resume the daemon to stand for a Secret Service that is slow to answer.
  TARNWICK_TEST_KEYRING_PID=$keyring_pid "$@"
  rc=$?
  kill "$keyring_pid" 2>/dev/null
  wait "$keyring_pid" 2>/dev/null
  exit $rc
  ;;
inner-none)
  unset DISPLAY WAYLAND_DISPLAY
  exec "$@"
  ;;
*)
  echo "usage: $0 keyring|none PROGRAM ARGS..." >&2
  exit 2
  ;;
esac
