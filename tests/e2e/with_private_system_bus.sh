#!/usr/bin/env bash
# Runs a test program with a private bus of its own as the system bus (DBUS_SYSTEM_BUS_ADDRESS),
# where stand-ins play logind and NetworkManager; the session bus stays the caller's.
#   with_private_system_bus.sh PROGRAM ARGS...
set -uo pipefail
scratch=$(mktemp -d)
bus_pid=
test_pid=
cleanup() {
  [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The session configuration: anyone may own any name, as the stand-ins must.
dbus-daemon --session --nofork --address="unix:path=$scratch/system_bus_socket" --print-address=1 \
  >"$scratch/address" 2>"$scratch/bus.log" &
bus_pid=$!
for _ in $(seq 100); do
  [ -s "$scratch/address" ] && break
  sleep 0.1
done
if [ ! -s "$scratch/address" ]; then
  echo "with_private_system_bus.sh: the bus did not start" >&2
  cat "$scratch/bus.log" >&2
  exit 1
fi
DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$scratch/address")
export DBUS_SYSTEM_BUS_ADDRESS
"$@" &
test_pid=$!
wait "$test_pid"
rc=$?
test_pid=
exit $rc
