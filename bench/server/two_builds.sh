#!/usr/bin/env bash
# Two builds of tarnwick-server on one store, under the same friends.allStatus load in alternating
# rounds (old, new, new, old, ...): a change to the call's path measured against the build before
# it, on one machine whose speed drifts from minute to minute. 127.0.0.1 only.
#
#   two_builds.sh OLD_BINARY NEW_BINARY [ROUNDS] [CONNECTIONS] [INTERVAL_MS]
#
# The store is seeded as versus_nginx.sh seeds it (10,000 accounts of 50 friends, kept in
# $TMPDIR/tarnwick-two-builds) and 1,000 players' credentials are checked on both servers first
# (about three minutes: one argon2id run each). Prints per round and build: calls/s, p50, p99 and
# the server's CPU in that round.
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2") rounds=${3:-3} connections=${4:-1000} interval=${5:-0}
here=$(cd "$(dirname "$0")" && pwd)
work=${TMPDIR:-/tmp}/tarnwick-two-builds
mkdir -p "$work/data"
ulimit -n "$(ulimit -Hn)"
start() { # binary port
  QT_LOGGING_RULES="tarnwick.server.info=false" "$1" --port "$2" --data "$work/data" \
    --connections-per-address 30000 >/dev/null 2>>"$work/server.log" &
  echo $!
}
old_pid=$(start "$old" 18451)
trap 'kill $old_pid ${new_pid:-} 2>/dev/null || true' EXIT
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:18451/tarnwick/us.xml" && break; sleep 0.2; done
if [ ! -e "$work/data/seeded" ]; then
  python3 "$here/seed_friends.py" 18451 10000 --sqlite "$work/data/friends.sqlite"
  touch "$work/data/seeded"
fi
new_pid=$(start "$new" 18452)
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:18452/tarnwick/us.xml" && break; sleep 0.2; done
python3 "$here/warm_credentials.py" 18451 1000 & warm_old=$!
python3 "$here/warm_credentials.py" 18452 1000 & warm_new=$!
wait $warm_old $warm_new

cpu_of() { local fields; read -r -a fields <"/proc/$1/stat"; echo $((fields[13] + fields[14])); }
one() { # name pid port
  local before after out
  before=$(cpu_of "$2")
  out=$(timeout 60 wrk -t2 -c"$connections" -d10s --timeout 10s --latency -s "$here/all_status.lua" \
    "http://127.0.0.1:$3/tarnwick/xmlrpc.php" -- 1000 "$interval" gzip)
  after=$(cpu_of "$2")
  printf '%-4s %10s calls/s  p50 %8s  p99 %8s  cpu %s s\n' "$1" \
    "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" \
    "$(awk '$1 == "50%" {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
    "$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.1f", t / hz}')"
}
for round in $(seq "$rounds"); do
  echo "round $round, $connections connections, load $(cut -d' ' -f1-3 /proc/loadavg)"
  one old "$old_pid" 18451
  one new "$new_pid" 18452
  one new "$new_pid" 18452
  one old "$old_pid" 18451
done
