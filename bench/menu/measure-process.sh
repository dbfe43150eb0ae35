#!/usr/bin/env bash
# Whole-process figures for the status menu, both programs in the same run on one Xvfb display
# with the trayer tray host, so each embeds a real tray icon:
#   - resident memory of tarnwick after its first build of the demo feed, beside minimal_tray
#     (a Qt tray program with one image and an empty menu): VmRSS and Pss from /proc, and the
#     peak from /usr/bin/time -v when each program ends;
#   - the resident difference by mapping (library, heap), from /proc/PID/smaps;
#   - CPU seconds tarnwick (and minimal_tray beside it) uses while idle for IDLE_SECONDS of
#     refreshes, from /proc/PID/stat (utime + stime), extrapolated to one hour, and divided by the
#     refreshes in that time. A build configured with -DTARNWICK_REFRESH_INTERVAL_MS=2000 refreshes
#     every 2 s instead of every 60 s, for the CPU of one refresh over many of them.
# usage: bench/menu/measure-process.sh BUILD_DIR [IDLE_SECONDS]   (a RelWithDebInfo build)
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [IDLE_SECONDS]}" && pwd)
idle=${2:-180}
bin="$build/bin"
for program in tarnwick tarnwick-server minimal_tray; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program (build it first)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=":$((500 + RANDOM % 300))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)
sleep 1

"$bin/tarnwick-server" --listen 127.0.0.1 --port 0 >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^listening on ' "$work/server.log" && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/server.log")
[ -n "$url" ] || { cat "$work/server.log"; exit 1; }
echo "servers in the feed: $(curl -s "$url/tarnwick/us.xml" | grep -c '<server>')"

# Each program gets its own empty home and XDG folders; tarnwick's settings point it at the server.
isolate() {
  local root="$work/$1"
  mkdir -p "$root"/{home,config/tarnwick,data,state,cache,runtime}
  chmod 700 "$root/runtime"
  echo "HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_STATE_HOME=$root/state" \
    "XDG_CACHE_HOME=$root/cache XDG_RUNTIME_DIR=$root/runtime"
}
tarnwick_env=$(isolate tarnwick)
tray_env=$(isolate tray)
python3 - "$work/tarnwick/config/tarnwick/tarnwick.plist" "$url" <<'PY'
import plistlib, sys
with open(sys.argv[1], "wb") as f:
    plistlib.dump({"ServerURL": sys.argv[2], "Region": 0, "Update": 0}, f)
PY

# No session bus: both use the XEmbed tray that trayer hosts.
common="env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb TZ=UTC"
$common $tarnwick_env /usr/bin/time -v -o "$work/tarnwick.time" "$bin/tarnwick" >"$work/tarnwick.log" 2>&1 &
pids+=($!)
$common $tray_env /usr/bin/time -v -o "$work/tray.time" "$bin/minimal_tray" >"$work/tray.log" 2>&1 &
pids+=($!)

child_of() { pgrep -P "$1" | head -n1; }
sleep 1
tarnwick_pid=$(child_of "${pids[-2]}")
tray_pid=$(child_of "${pids[-1]}")

# The first build is done a moment after the feed has been served (the first request was ours).
fetches() { grep -c 'GET /tarnwick/us.xml 200' "$work/server.log" || true; }
for _ in $(seq 100); do [ "$(fetches)" -ge 2 ] && break; sleep 0.1; done
[ "$(fetches)" -ge 2 ] || { echo "tarnwick never fetched the feed" >&2; exit 1; }
sleep 5

kib() { awk -v key="$2:" '$1 == key { print $2 }' "$1"; }
report_memory() {
  local name=$1 pid=$2
  printf '%-13s VmRSS %6d KiB   Pss %6d KiB   RssAnon %6d KiB\n' "$name" \
    "$(kib /proc/"$pid"/status VmRSS)" "$(kib /proc/"$pid"/smaps_rollup Pss)" "$(kib /proc/"$pid"/status RssAnon)"
}
echo "== resident memory after the first build"
report_memory tarnwick "$tarnwick_pid"
report_memory minimal_tray "$tray_pid"
t_rss=$(kib /proc/"$tarnwick_pid"/status VmRSS)
m_rss=$(kib /proc/"$tray_pid"/status VmRSS)
awk -v t="$t_rss" -v m="$m_rss" 'BEGIN { printf "ratio tarnwick / minimal_tray (VmRSS): %.2f\n", t / m }'

# Where the difference is: the resident size of each mapping (by file; heap and anonymous
# together), tarnwick beside minimal_tray, the largest differences first.
by_mapping() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]"; if (name ~ /^\[(heap|anon)/) name = "[heap and anonymous]" }
       /^Rss:/ { rss[name] += $2 } END { for (n in rss) print n "\t" rss[n] }' /proc/"$1"/smaps
}
echo "== resident KiB by mapping (tarnwick, minimal_tray, difference), largest differences first"
join -t $'\t' -a 1 -a 2 -e 0 -o 0,1.2,2.2 <(by_mapping "$tarnwick_pid" | sort) <(by_mapping "$tray_pid" | sort) |
  awk -F'\t' '{ d = $2 - $3; if (d >= 64 || d <= -64) printf "%8d %8d %8d  %s\n", $2, $3, d, $1 }' | sort -k3,3nr | head -n 25

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }
all_fetches() { grep -c 'GET /tarnwick/us.xml' "$work/server.log" || true; }
start=$(cpu_ticks "$tarnwick_pid")
tray_start=$(cpu_ticks "$tray_pid")
fetches_before=$(all_fetches)
echo "== idle CPU over ${idle} s"
sleep "$idle"
end=$(cpu_ticks "$tarnwick_pid")
tray_end=$(cpu_ticks "$tray_pid")
refreshes=$(($(all_fetches) - fetches_before))
awk -v s="$start" -v e="$end" -v hz="$ticks" -v t="$idle" -v r="$refreshes" 'BEGIN {
  used = (e - s) / hz
  printf "tarnwick CPU: %.2f s in %d s with %d refreshes, %.2f s per hour", used, t, r, used * 3600 / t
  if (r > 0) printf ", %.1f ms per refresh", used * 1000 / r
  printf "\n" }'
awk -v s="$tray_start" -v e="$tray_end" -v hz="$ticks" -v t="$idle" 'BEGIN {
  used = (e - s) / hz
  printf "minimal_tray CPU: %.2f s in %d s, %.2f s per hour\n", used, t, used * 3600 / t }'

kill -TERM "$tarnwick_pid" "$tray_pid"
sleep 2
echo "== /usr/bin/time -v peaks"
for name in tarnwick tray; do
  printf '%-13s %s\n' "$name" "$(grep 'Maximum resident' "$work/$name.time" 2>/dev/null || echo '(no figure)')"
done
