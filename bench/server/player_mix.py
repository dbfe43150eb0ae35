"""Plays N tray-application players against a local tarnwick-server and reports what it cost.

Usage: player_mix.py PORT --players N --seconds S [--period P] [--server-pid PID] [--sign-in-spread T]
                     [--game-fraction F] [--searches-per-hour R] [--eu-fraction F]
                     [--seed DIR/friends.sqlite] [--first K] [--forwarded-for]

Each player does what the application does: at its start it signs in (friends.allStatus, the
first call that checks the password, then friends.updateStatus 1 and friends.getCharacters, as
the friends controller's sign-in; the application sends the three at once, here they go one
after another on the player's connection, and cost the same one password check); then once per
period it fetches its region's feed (gzip, If-None-Match with the last ETag) and polls
friends.allStatus (gzip). The application's timers have no jitter, so each player starts at a
random phase within the first period (or within --sign-in-spread seconds, when longer: a sign-in
costs an argon2id run). A fraction of the players start a game during the run and end it later
(friends.updateStatus 2, then 1), and every player searches now and then (friends.search). The
feed and the friends calls keep one HTTP/1.1 keep-alive connection each per player, as the
application's two network managers do.

All players come from 127.0.0.1, which the server limits as one address (256 connections, a few
sign-ins at once): start it with --trusted-proxy 127.0.0.1 and pass --forwarded-for to give each
player an address of its own, or raise its --connections-per-address.

--period compresses time: 6 gives a run ten times as dense as real players (60 s between polls),
and the figures per player-hour are scaled back to real hours. Figures are given for the whole
run and, when the run goes on long enough, for the time after the last sign-in. The accounts are
player0 .. player(N-1) of seed_friends.py (password "player-pw"); --seed FILE first runs
seed_friends.py PORT max(N, 200) --sqlite FILE on the server's empty store. With --server-pid
the server's CPU (utime + stime of /proc/PID/stat) is measured over the run. 127.0.0.1 only; the
run ends after --seconds, and a hard timeout ends the process shortly after whatever happens.

Example (docs/performance.md, "Player mix"):
  tarnwick-server --port 0 --data DIR --trusted-proxy 127.0.0.1 &
  seed_friends.py PORT 400 --sqlite DIR/friends.sqlite
  player_mix.py PORT --players 200 --seconds 120 --period 6 --sign-in-spread 60 \\
      --forwarded-for --server-pid PID
"""
import argparse
import asyncio
import gzip
import os
import random
import re
import signal
import subprocess
import sys
import time
import zlib

HOST = "127.0.0.1"
PASSWORD = "player-pw"
USER_AGENT = "Tarnwick/player-mix"
REQUEST_TIMEOUT = 30.0  # seconds, as long as a call may take before it counts as an error


class Stats:
    def __init__(self):
        self.latencies = {}  # method -> [seconds]
        self.errors = {}  # method -> {reason: count}
        self.received = 0
        self.sent = 0
        self.reconnects = 0
        self.not_modified = 0

    def ok(self, method, seconds):
        self.latencies.setdefault(method, []).append(seconds)

    def error(self, method, reason):
        by_reason = self.errors.setdefault(method, {})
        by_reason[reason] = by_reason.get(reason, 0) + 1


class Connection:
    """One keep-alive HTTP/1.1 connection; calls on it go one after another."""

    def __init__(self, port, stats, extra_headers):
        self.port = port
        self.extra_headers = extra_headers
        self.stats = stats
        self.reader = None
        self.writer = None
        self.lock = asyncio.Lock()

    async def close(self):
        if self.writer is not None:
            self.writer.close()
            try:
                await self.writer.wait_closed()
            except OSError:
                pass
        self.reader = self.writer = None

    async def request(self, method, path, headers, body=b""):
        async with self.lock:
            for attempt in (0, 1):
                reused = self.writer is not None
                if not reused:
                    self.reader, self.writer = await asyncio.open_connection(HOST, self.port)
                    self.stats.reconnects += 1
                head = f"{method} {path} HTTP/1.1\r\nHost: {HOST}:{self.port}\r\nUser-Agent: {USER_AGENT}\r\n"
                head += "".join(f"{name}: {value}\r\n" for name, value in self.extra_headers + headers)
                if method == "POST":
                    head += f"Content-Length: {len(body)}\r\n"
                data = (head + "\r\n").encode("latin-1") + body
                try:
                    self.writer.write(data)
                    await self.writer.drain()
                    self.stats.sent += len(data)
                    return await self.read_response()
                except (ConnectionError, asyncio.IncompleteReadError) as failure:
                    await self.close()
                    # A kept connection the server closed while idle is opened again once.
                    got_nothing = not isinstance(failure, asyncio.IncompleteReadError) or not failure.partial
                    if attempt == 0 and reused and got_nothing:
                        continue
                    raise

    async def read_response(self):
        status_line = await self.reader.readuntil(b"\r\n")
        received = len(status_line)
        parts = status_line.decode("latin-1").split(" ", 2)
        status = int(parts[1])
        headers = {}
        while True:
            line = await self.reader.readuntil(b"\r\n")
            received += len(line)
            if line == b"\r\n":
                break
            name, _, value = line.decode("latin-1").partition(":")
            headers[name.strip().lower()] = value.strip()
        body = b""
        if headers.get("transfer-encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size_line = await self.reader.readuntil(b"\r\n")
                received += len(size_line)
                size = int(size_line.split(b";")[0], 16)
                chunk = await self.reader.readexactly(size + 2)
                received += len(chunk)
                if size == 0:
                    while chunk != b"\r\n":  # trailers
                        chunk = await self.reader.readuntil(b"\r\n")
                        received += len(chunk)
                    break
                chunks.append(chunk[:-2])
            body = b"".join(chunks)
        elif "content-length" in headers:
            body = await self.reader.readexactly(int(headers["content-length"]))
            received += len(body)
        elif status not in (204, 304):
            body = await self.reader.read()
            received += len(body)
            await self.close()
        self.stats.received += received
        if headers.get("connection", "").lower() == "close":
            await self.close()
        if headers.get("content-encoding", "").lower() == "gzip":
            body = gzip.decompress(body)
        return status, headers, body


def xml_text(value):
    return value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def xmlrpc_body(method, params):
    """The request as the application's encoder writes it."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<methodCall><methodName>', method, "</methodName><params>"]
    for param in params:
        if isinstance(param, int):
            value = f"<int>{param}</int>"
        else:
            value = f"<string>{xml_text(param)}</string>"
        out.append(f"<param><value>{value}</value></param>")
    out.append("</params></methodCall>\n")
    return "".join(out).encode("utf-8")


class Player:
    def __init__(self, number, options, stats, rng, deadline, signed_in):
        self.name = f"player{number + options.first}"
        self.options = options
        self.stats = stats
        self.rng = rng
        self.deadline = deadline
        self.signed_in = signed_in
        self.feed_path = "/tarnwick/eu.xml" if rng.random() < options.eu_fraction else "/tarnwick/us.xml"
        self.etag = None
        # Behind --trusted-proxy 127.0.0.1 the server takes each player for its own address, so the
        # limits per address apply per player as they would to players at home.
        number += options.first
        own = [("X-Forwarded-For", f"10.{number // 62500 % 256}.{number // 250 % 250}.{number % 250 + 1}")]
        own = own if options.forwarded_for else []
        self.feed = Connection(options.port, stats, own)
        self.friends = Connection(options.port, stats, own)

    async def timed(self, label, call):
        started = time.monotonic()
        try:
            reason = await asyncio.wait_for(call(), REQUEST_TIMEOUT)
        except asyncio.TimeoutError:
            reason = "timeout"
        except (OSError, ConnectionError, asyncio.IncompleteReadError, ValueError, zlib.error) as failure:
            reason = type(failure).__name__
        if reason is None:
            self.stats.ok(label, time.monotonic() - started)
        else:
            self.stats.error(label, reason)

    async def fetch_feed(self):
        headers = [("Accept-Encoding", "gzip")]
        if self.etag:
            headers.append(("If-None-Match", self.etag))
        status, answer_headers, _ = await self.feed.request("GET", self.feed_path, headers)
        if status == 304:
            self.stats.not_modified += 1
            return None
        if status != 200:
            return f"HTTP {status}"
        self.etag = answer_headers.get("etag", self.etag)
        return None

    def friends_call(self, method, *extra):
        async def call():
            body = xmlrpc_body(method, [self.name, PASSWORD, *extra])
            headers = [("Content-Type", "text/xml"), ("Accept-Encoding", "gzip")]
            status, _, answer = await self.friends.request("POST", "/tarnwick/xmlrpc.php", headers, body)
            if status != 200:
                return f"HTTP {status}"
            if b"<fault>" in answer[:200]:
                text = answer.decode("utf-8", "replace")
                code = text.partition("<int>")[2].partition("</int>")[0]
                message = text.partition("<string>")[2].partition("</string>")[0]
                # The wait the server names varies; the reason without it groups the faults.
                return f"fault {code} " + re.split(r"[;.] [Tt]ry again", message)[0]
            return None
        return call

    async def sleep_until(self, moment):
        delay = moment - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        return time.monotonic() < self.deadline

    async def run(self, start):
        options = self.options
        period = options.period
        phase = start + self.rng.uniform(0, max(period, options.sign_in_spread))
        if not await self.sleep_until(phase):
            self.signed_in()
            return
        # Sign-in: the poll, the published status and the characters, as the friends controller does.
        await self.timed("friends.allStatus (sign-in)", self.friends_call("friends.allStatus"))
        await self.timed("friends.updateStatus", self.friends_call("friends.updateStatus", 1, " "))
        await self.timed("friends.getCharacters", self.friends_call("friends.getCharacters"))
        await self.timed("feed", self.fetch_feed)
        self.signed_in()

        events = []  # (moment, what)
        end = self.deadline
        if self.rng.random() < options.game_fraction:
            game_start = self.rng.uniform(phase, end)
            events.append((game_start, "game start"))
            game_end = game_start + self.rng.expovariate(1.0 / options.game_seconds)
            if game_end < end:
                events.append((game_end, "game end"))
        if options.searches_per_hour > 0:
            # Real hours pass 60 / period times faster in a compressed run.
            rate = options.searches_per_hour * (60.0 / period) / 3600.0
            moment = phase + self.rng.expovariate(rate)
            while moment < end:
                events.append((moment, "search"))
                moment += self.rng.expovariate(rate)
        poll = phase + period
        while poll < end:
            events.append((poll, "poll"))
            poll += period
        events.sort()
        for moment, what in events:
            if not await self.sleep_until(moment):
                break
            if what == "poll":
                await asyncio.gather(self.timed("feed", self.fetch_feed),
                                     self.timed("friends.allStatus", self.friends_call("friends.allStatus")))
            elif what == "search":
                term = f"player{self.rng.randrange(max(options.players, 1))}"
                await self.timed("friends.search", self.friends_call("friends.search", term))
            else:
                status = 2 if what == "game start" else 1
                await self.timed("friends.updateStatus", self.friends_call("friends.updateStatus", status, " "))

    async def close(self):
        await self.feed.close()
        await self.friends.close()


def cpu_seconds(pid, children_too=True):
    """A process's CPU with that of its children: those still running (read from /proc) and those
    that ended (which the kernel adds to the parent's), so a database's or nginx's master counts
    its backends and workers, even those that come and go during the run."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        with open(f"/proc/{pid}/task/{pid}/children") as listed:
            children = [int(child) for child in listed.read().split()]
    except FileNotFoundError:
        return 0.0  # ended during the run; what it used is gone with it
    # utime, stime, cutime, cstime are fields 14 to 17; after the name the list starts at field 3.
    ticks = sum(int(value) for value in fields[11:15])
    seconds = ticks / os.sysconf("SC_CLK_TCK")
    if children_too:
        seconds += sum(cpu_seconds(child, False) for child in children)
    return seconds


def cpu_groups(options):
    """What to measure: the server (--server-pid) and each --cpu NAME=PID,PID,... (each with its
    children)."""
    groups = {}
    if options.server_pid:
        groups["server"] = [options.server_pid]
    for group in options.cpu:
        name, _, pids = group.partition("=")
        groups[name] = [int(pid) for pid in pids.split(",") if pid]
    return groups


class Cpu:
    """CPU seconds by group; subtracting two readings gives what each group used in between."""

    def __init__(self, groups):
        self.seconds = {name: sum(cpu_seconds(pid) for pid in pids) for name, pids in groups.items()}

    def __sub__(self, earlier):
        used = Cpu({})
        used.seconds = {name: value - earlier.seconds[name] for name, value in self.seconds.items()}
        return used


def percentile(ordered, fraction):
    """Nearest rank."""
    index = max(0, min(len(ordered) - 1, int(-(-fraction * len(ordered) // 1)) - 1))
    return ordered[index]


async def play(options):
    stats = Stats()
    rng = random.Random(options.random_seed)
    start = time.monotonic()
    deadline = start + options.seconds
    groups = cpu_groups(options)
    cpu = lambda: Cpu(groups)
    answered = lambda: sum(len(times) for times in stats.latencies.values())
    steady = {}  # the moment every player had signed in, and the figures then
    waiting = [options.players]

    def signed_in():
        waiting[0] -= 1
        if waiting[0] == 0:
            steady.update(moment=time.monotonic(), cpu=cpu(), received=stats.received, calls=answered())

    players = [Player(i, options, stats, random.Random(rng.random()), deadline, signed_in)
               for i in range(options.players)]
    cpu_before = cpu()
    try:
        await asyncio.wait_for(asyncio.gather(*(p.run(start) for p in players)), options.seconds + REQUEST_TIMEOUT)
    except asyncio.TimeoutError:
        print("some calls were still out at the end of the run", file=sys.stderr)
    end = time.monotonic()
    cpu_after = cpu()
    received_after = stats.received
    for player in players:
        await player.close()
    if steady and end - steady["moment"] > options.period:
        steady = {"seconds": end - steady["moment"], "cpu": cpu_after - steady["cpu"],
                  "received": received_after - steady["received"], "calls": answered() - steady["calls"]}
    else:
        steady = None
    return stats, end - start, cpu_after - cpu_before, steady


def cpu_lines(used, hours, calls):
    """One line per measured group: its CPU, per player-hour and per call answered."""
    return [f"  {name} CPU: {seconds:.2f} s, {seconds / hours:.4f} s per player-hour, "
            f"{seconds / max(calls, 1) * 1e6:,.0f} us per call answered"
            for name, seconds in used.seconds.items()]


def report(options, stats, elapsed, cpu_used, steady):
    scale = 60.0 / options.period
    player_hours = options.players * elapsed * scale / 3600.0
    print(f"{options.players} players, {elapsed:.1f} s, period {options.period:g} s "
          f"({scale:g}x real time): {player_hours:.2f} player-hours")
    print(f"{'call':30} {'ok':>7} {'errors':>7} {'p50 ms':>8} {'p90 ms':>8} {'p99 ms':>8} {'max ms':>8}")
    for method in sorted(set(stats.latencies) | set(stats.errors)):
        times = sorted(stats.latencies.get(method, []))
        errors = sum(stats.errors.get(method, {}).values())
        if times:
            figures = [percentile(times, f) * 1000 for f in (0.5, 0.9, 0.99)] + [times[-1] * 1000]
            columns = "".join(f" {value:8.2f}" for value in figures)
        else:
            columns = ""
        print(f"{method:30} {len(times):7} {errors:7}{columns}")
    for method, reasons in sorted(stats.errors.items()):
        print(f"  errors of {method}: " + ", ".join(f"{reason} {count}" for reason, count in sorted(reasons.items())))
    print(f"feed answers 304 Not Modified: {stats.not_modified}; connections opened: {stats.reconnects}")
    calls = sum(len(times) for times in stats.latencies.values())
    if player_hours > 0:
        print(f"received per player-hour: {stats.received / player_hours:,.0f} B "
              f"(sent {stats.sent / player_hours:,.0f} B; HTTP heads and bodies); {calls / elapsed:,.0f} calls/s")
        for line in cpu_lines(cpu_used, player_hours, calls):
            print(line)
    if steady:
        hours = options.players * steady["seconds"] * scale / 3600.0
        print(f"after every sign-in ({steady['seconds']:.1f} s, {hours:.2f} player-hours): "
              f"received {steady['received'] / hours:,.0f} B per player-hour, "
              f"{steady['calls'] / steady['seconds']:,.0f} calls/s")
        for line in cpu_lines(steady["cpu"], hours, steady["calls"]):
            print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("port", type=int)
    parser.add_argument("--host", default=HOST, help="must be 127.0.0.1")
    parser.add_argument("--players", type=int, default=200)
    parser.add_argument("--first", type=int, default=0, help="number of the first account (player<first>)")
    parser.add_argument("--seconds", type=float, required=True, help="length of the run")
    parser.add_argument("--period", type=float, default=60.0, help="seconds between polls (60 as the application)")
    parser.add_argument("--sign-in-spread", type=float, default=0.0,
                        help="seconds over which the players sign in (at least one period)")
    parser.add_argument("--game-fraction", type=float, default=0.3, help="players who start a game during the run")
    parser.add_argument("--game-seconds", type=float, default=30.0, help="mean length of a game, run seconds")
    parser.add_argument("--searches-per-hour", type=float, default=0.5, help="per player and real hour")
    parser.add_argument("--eu-fraction", type=float, default=0.5, help="players on the EU feed, the rest on US")
    parser.add_argument("--server-pid", type=int)
    parser.add_argument("--cpu", action="append", default=[], metavar="NAME=PID[,PID...]",
                        help="also measure the CPU of these processes (say the servers, nginx, the database)")
    parser.add_argument("--forwarded-for", action="store_true",
                        help="give each player an address of its own in X-Forwarded-For "
                             "(for a server started with --trusted-proxy 127.0.0.1)")
    parser.add_argument("--seed", metavar="FILE", help="first run seed_friends.py PORT PLAYERS --sqlite FILE")
    parser.add_argument("--random-seed", type=int, default=1)
    options = parser.parse_args()
    if options.host != HOST:
        parser.error("only 127.0.0.1 is allowed")
    if options.seconds <= 0 or options.period <= 0 or options.players <= 0:
        parser.error("--seconds, --period and --players must be positive")
    if options.seed:
        seeder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seed_friends.py")
        # At least 200 accounts, so that every player has its 50 friends.
        count = max(options.first + options.players, 200)
        subprocess.run([sys.executable, seeder, str(options.port), str(count), "--sqlite", options.seed],
                       check=True, timeout=600)
    # Whatever hangs, the process ends: the run, the calls still out, and a minute to spare.
    signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
    signal.alarm(int(options.seconds + REQUEST_TIMEOUT + 60))
    report(options, *asyncio.run(play(options)))


if __name__ == "__main__":
    main()
