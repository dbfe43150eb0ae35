#!/usr/bin/env bash
# The allStatus and feed load of docs/performance.md with abuse.py's password guessing beside each
# run (40 strangers, a wrong password a second each), on a fresh SQLite store of 2,000 accounts of
# which 500 are signed in and polled by wrk. 127.0.0.1 only; each run 10 s of wrk inside 14 s of
# abuse, about 3 minutes in all (most of it the 500 first password checks).
# Usage: bench/server/load_held.sh SERVER_BINARY DATA_DIR PORT
set -u
binary=$1 data=$2 port=$3
here=$(dirname "$0")
mkdir -p "$data"
# wrk's connections all come from 127.0.0.1: the per-address cap must be above them.
QT_LOGGING_RULES="tarnwick.server.info=false" "$binary" --port "$port" --data "$data" \
  --connections-per-address 2000 >/dev/null 2>"$data/../load_held_server.log" &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
sleep 1
python3 "$here/seed_friends.py" "$port" 2000 --sqlite "$data/friends.sqlite"
python3 "$here/warm_credentials.py" "$port" 500
url=http://127.0.0.1:$port/tarnwick/xmlrpc.php
feed=http://127.0.0.1:$port/tarnwick/us.xml
run() {
  echo "=== $1"; shift
  uptime
  python3 "$here/abuse.py" "$port" "$pid" load 14 >"$data/../load_held_abuse.txt" 2>&1 &
  local abuse=$!
  sleep 2
  timeout 30 wrk "$@"
  wait $abuse
  cat "$data/../load_held_abuse.txt"
  uptime
}
run "allStatus, 1000 connections each polling once a second" -t2 -c1000 -d10s --timeout 10s --latency \
  -s "$here/all_status_faults.lua" "$url" -- 500 1000
run "allStatus, 200 connections as fast as they go" -t2 -c200 -d10s --timeout 10s --latency \
  -s "$here/all_status_faults.lua" "$url" -- 500
run "feed, 1000 connections as fast as they go" -t2 -c1000 -d10s --latency -H "Accept-Encoding: gzip" "$feed"
run "feed, 1000 connections each every 100 ms" -t2 -c1000 -d10s --latency -H "Accept-Encoding: gzip" \
  -s "$here/paced.lua" "$feed" -- 100
run "allStatus, 1000 connections as fast as they go" -t2 -c1000 -d10s --timeout 10s --latency \
  -s "$here/all_status_faults.lua" "$url" -- 500
echo "=== allStatus, 200 connections as fast as they go, without the abuse"
uptime
timeout 30 wrk -t2 -c200 -d10s --timeout 10s --latency -s "$here/all_status_faults.lua" "$url" -- 500
uptime
kill $pid
wait $pid
echo "server ended with status $?"
trap - EXIT
