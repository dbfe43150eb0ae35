#!/usr/bin/env bash
# Runs a test program beside two private session buses, each with an unlocked gnome-keyring
# serving the Secret Service, for tests that run two copies of the application (one copy runs per
# session). The buses' addresses are passed in TARNWICK_TEST_BUS_A and TARNWICK_TEST_BUS_B.
#   with_two_session_buses.sh PROGRAM ARGS...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
with_secret_service="$here/../friendsapp/with_secret_service.sh"
scratch=$(mktemp -d)
test_pid=

stop_buses() {
  [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null
  # Each bus lives as long as its placeholder program; dbus-run-session then ends the bus and
  # with_secret_service.sh the keyring.
  for pid_file in "$scratch"/*.pid; do
    [ -f "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap stop_buses EXIT
# A time-out's SIGTERM still stops the test program and the buses.
trap 'exit 143' TERM INT HUP

for side in A B; do
  "$with_secret_service" keyring sh -c \
    'echo $$ >"$1.pid"; echo "$DBUS_SESSION_BUS_ADDRESS" >"$1.tmp"; mv "$1.tmp" "$1.address"; exec sleep 3600' \
    sh "$scratch/$side" &
done
for side in A B; do
  for _ in $(seq 300); do
    [ -s "$scratch/$side.address" ] && break
    sleep 0.1
  done
  if [ ! -s "$scratch/$side.address" ]; then
    echo "with_two_session_buses.sh: session bus $side did not start" >&2
    exit 1
  fi
done
TARNWICK_TEST_BUS_A=$(cat "$scratch/A.address")
TARNWICK_TEST_BUS_B=$(cat "$scratch/B.address")
export TARNWICK_TEST_BUS_A TARNWICK_TEST_BUS_B
"$@" &
test_pid=$!
wait "$test_pid"
rc=$?
test_pid=
exit $rc
