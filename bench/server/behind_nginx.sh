#!/usr/bin/env bash
# The deployment of deploy/ in small, on this machine: SERVERS tarnwick-server processes on one
# PostgreSQL database, behind nginx (plain http, players spread over the servers by their address),
# played by player_mix.py. Prints what the parts cost with nobody playing, then the mix's report
# with the CPU each part used. 127.0.0.1 only; bounded by SECONDS plus the seeding.
#
#   behind_nginx.sh SERVER_BINARY SERVERS PLAYERS SECONDS [PERIOD] [SIGN_IN_SPREAD] [ACCOUNTS]
#
# PERIOD compresses time as player_mix.py's --period does (default 6: ten times real players);
# the players sign in over SIGN_IN_SPREAD seconds (default 60: each sign-in is an argon2id run).
set -euo pipefail
binary=$(realpath "$1") servers=$2 players=$3 seconds=$4 period=${5:-6} spread=${6:-60} accounts=${7:-$3}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${TMPDIR:-/tmp}/tarnwick-behind-nginx
rm -rf "$work"
mkdir -p "$work/tmp"
ulimit -n "$(ulimit -Hn)"

uri=$("$root/scripts/test-postgres" start "$work/pg")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -e "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  sleep 1
  "$root/scripts/test-postgres" stop "$work/pg"
}
trap cleanup EXIT
psql "$uri" -qc "CREATE DATABASE twscale" >/dev/null
database=${uri/\/postgres\?/\/twscale?}

ports=()
for i in $(seq "$servers"); do ports+=($((18440 + i))); done
for port in "${ports[@]}"; do
  QT_LOGGING_RULES="tarnwick.server.info=false" "$binary" --port "$port" --data "$work/data-$port" \
    --database "$database" --trusted-proxy 127.0.0.1 >/dev/null 2>"$work/server-$port.log" &
  pids+=($!)
done

. "$here/nginx_conf.sh"
nginx_conf "$work" "  upstream tarnwick {
    # One player stays on one server, so its remembered credential and its kept friends answer
    # are there at its next poll.
    hash \$remote_addr consistent;
$(for port in "${ports[@]}"; do echo "    server 127.0.0.1:$port;"; done)
    keepalive 64;
  }
  server {
    listen 127.0.0.1:18440 backlog=65535;
    # The players' addresses, as player_mix.py gives them.
    set_real_ip_from 127.0.0.1;
    real_ip_header X-Forwarded-For;
    keepalive_timeout 90s;
    keepalive_requests 1000000;
    proxy_http_version 1.1;
    proxy_set_header Connection \"\";
    proxy_set_header X-Real-IP \$remote_addr;
    location / { proxy_pass http://tarnwick; }
  }"
for port in "${ports[@]}"; do
  for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$port/tarnwick/us.xml" && break; sleep 0.2; done
done
nginx -c "$work/nginx.conf" -p "$work"

python3 "$here/seed_friends.py" 18440 "$accounts" --postgres "$database" >/dev/null

# Each group with its children: nginx's workers, PostgreSQL's backends.
postmaster=$(head -1 "$work/pg/data/postmaster.pid")
# What the parts cost with nobody playing (the demo feeds, the history poller, the database's own
# upkeep), over 20 s, for the model's fixed share.
python3 - "$here" "$postmaster" "$(cat "$work/nginx.pid")" "${pids[@]}" <<'PY'
import sys, time
sys.path.insert(0, sys.argv[1])
from player_mix import cpu_seconds
postmaster, nginx, servers = int(sys.argv[2]), int(sys.argv[3]), [int(pid) for pid in sys.argv[4:]]
groups = {"servers": servers, "nginx": [nginx], "postgres": [postmaster]}
read = lambda: {name: sum(cpu_seconds(pid) for pid in pids) for name, pids in groups.items()}
before = read()
time.sleep(20)
after = read()
print("idle, 20 s: " + ", ".join(f"{name} {after[name] - before[name]:.2f} s" for name in groups))
PY
python3 "$here/player_mix.py" 18440 --players "$players" --seconds "$seconds" --period "$period" \
  --sign-in-spread "$spread" --forwarded-for --cpu "servers=$(IFS=,; echo "${pids[*]}")" \
  --cpu "nginx=$(cat "$work/nginx.pid")" --cpu "postgres=$postmaster"
