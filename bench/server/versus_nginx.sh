#!/usr/bin/env bash
# tarnwick-server beside nginx (2 workers) sending the same bytes as a static file, under the same
# wrk load, in alternating rounds of one run. 127.0.0.1 only; each round SECONDS of wrk per side.
#
#   versus_nginx.sh feed SERVER_BINARY CONNECTIONS [ROUNDS] [SECONDS]
#     GET /tarnwick/us.xml with Accept-Encoding: gzip, against nginx's gzip_static copy of the
#     server's own document.
#   versus_nginx.sh allstatus SERVER_BINARY CONNECTIONS [ROUNDS] [SECONDS] [INTERVAL_MS]
#     friends.allStatus gzipped for player0..player999 of a store seeded with 10,000 accounts of
#     50 friends (made on the first run in $TMPDIR/tarnwick-versus, and their credentials checked),
#     against nginx sending a static file of the size of player0's gzipped answer. With
#     INTERVAL_MS each connection polls once per interval (paced) instead of back to back.
#
# Both sides log nothing per request. Prints one line per round and side: requests/s, p50, p99,
# errors, and the CPU the server or nginx used in that round.
set -euo pipefail
mode=$1 binary=$(realpath "$2") connections=$3 rounds=${4:-3} seconds=${5:-10} interval=${6:-0}
here=$(cd "$(dirname "$0")" && pwd)
work=${TMPDIR:-/tmp}/tarnwick-versus
mkdir -p "$work/www/tarnwick"
ulimit -n "$(ulimit -Hn)"

server_port=18431 nginx_port=18432
. "$here/nginx_conf.sh"
nginx_conf "$work" "
  sendfile on; tcp_nopush on; keepalive_requests 1000000; keepalive_timeout 90s;
  types { text/xml xml; application/octet-stream bin; }
  server {
    listen 127.0.0.1:$nginx_port reuseport backlog=65535;
    root $work/www;
    gzip_static on;
  }"

# A store per server binary: a newer one may have moved the schema on.
data="$work/data-$(echo "$binary" | md5sum | cut -c1-8)"
mkdir -p "$data"
QT_LOGGING_RULES="tarnwick.server.info=false" "$binary" --port "$server_port" --data "$data" \
  --connections-per-address 30000 >/dev/null 2>"$work/server.log" &
server=$!
nginx -c "$work/nginx.conf" -p "$work"
trap 'kill $server 2>/dev/null || true; kill "$(cat "$work/nginx.pid")" 2>/dev/null || true' EXIT
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$server_port/tarnwick/us.xml" && break; sleep 0.2; done

call='<?xml version="1.0"?><methodCall><methodName>friends.allStatus</methodName><params><param><value>player0</value></param><param><value>player-pw</value></param></params></methodCall>'
if [ "$mode" = feed ]; then
  curl -sf "http://127.0.0.1:$server_port/tarnwick/us.xml" -o "$work/www/tarnwick/us.xml"
  curl -sf -H "Accept-Encoding: gzip" "http://127.0.0.1:$server_port/tarnwick/us.xml" -o "$work/www/tarnwick/us.xml.gz"
  ours=(-H "Accept-Encoding: gzip" "http://127.0.0.1:$server_port/tarnwick/us.xml")
  theirs=(-H "Accept-Encoding: gzip" "http://127.0.0.1:$nginx_port/tarnwick/us.xml")
  echo "feed: $(stat -c %s "$work/www/tarnwick/us.xml.gz") bytes gzipped"
else
  if [ ! -e "$data/seeded" ]; then
    python3 "$here/seed_friends.py" "$server_port" 10000 --sqlite "$data/friends.sqlite"
    touch "$data/seeded"
  fi
  python3 "$here/warm_credentials.py" "$server_port" 1000
  curl -sf -H "Accept-Encoding: gzip" -H "Content-Type: text/xml" --data-binary "$call" \
    "http://127.0.0.1:$server_port/tarnwick/xmlrpc.php" -o "$work/answer.gz"
  head -c "$(stat -c %s "$work/answer.gz")" /dev/urandom >"$work/www/tarnwick/answer.bin"
  echo "allStatus: player0's answer $(stat -c %s "$work/answer.gz") bytes gzipped"
  ours=(-s "$here/all_status.lua" "http://127.0.0.1:$server_port/tarnwick/xmlrpc.php" -- 1000 "$interval" gzip)
  if [ "$interval" = 0 ]; then
    theirs=("http://127.0.0.1:$nginx_port/tarnwick/answer.bin")
  else
    theirs=(-s "$here/paced.lua" "http://127.0.0.1:$nginx_port/tarnwick/answer.bin" -- "$interval")
  fi
fi

cpu_of() { # user+system ticks of the processes
  local total=0
  for pid in "$@"; do
    read -r -a fields <"/proc/$pid/stat"
    total=$((total + fields[13] + fields[14]))
  done
  echo $total
}
nginx_pids() { pgrep -P "$(cat "$work/nginx.pid")" | tr '\n' ' '; }

one() { # side pids... -- wrk arguments
  local side=$1; shift
  local pids=()
  while [ "$1" != -- ]; do pids+=("$1"); shift; done
  shift
  local before after out
  before=$(cpu_of "${pids[@]}")
  out=$(timeout $((seconds + 30)) wrk -t2 -c"$connections" -d"${seconds}s" --timeout 10s --latency "$@")
  after=$(cpu_of "${pids[@]}")
  printf '%-8s %10s req/s  p50 %8s  p99 %8s  errors %s  cpu %s s\n' "$side" \
    "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" \
    "$(awk '$1 == "50%" {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
    "$(awk '/Socket errors|Non-2xx/ {printf "%s ", $0}' <<<"$out")" \
    "$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.1f", t / hz}')"
}

for round in $(seq "$rounds"); do
  echo "round $round, $connections connections, load $(cut -d' ' -f1-3 /proc/loadavg)"
  # nginx first in odd rounds, ours first in even ones.
  if [ $((round % 2)) = 1 ]; then
    one nginx $(nginx_pids) -- "${theirs[@]}"
    one server $server -- "${ours[@]}"
  else
    one server $server -- "${ours[@]}"
    one nginx $(nginx_pids) -- "${theirs[@]}"
  fi
done
