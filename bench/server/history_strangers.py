#!/usr/bin/env python3
"""Strangers asking for every range of the realm history while a player polls beside them.

Starts tarnwick-server on a fresh data folder with DAYS days of the demo's history (244 realms a
region, the demo week's rate of changes), behind itself as a trusted proxy so that each stranger
comes from an address of its own (X-Real-IP). STRANGERS threads each ask for
/tarnwick/history/{us,eu}.json?days=N for every N from 8 to 90, again and again, for SECONDS
seconds (gzip taken, as browsers do); one player meanwhile calls, every 0.2 s: the feed, an update
check and friends.allStatus (which writes its last-seen time), and every 20th time friends.search. Prints the player's
latencies, the strangers' answers by status and the server's resident memory (VmRSS sampled every
0.2 s, and VmHWM at the end).

    python3 bench/server/history_strangers.py build-bench/bin/tarnwick-server /tmp/hist 18961 [DAYS STRANGERS SECONDS]
"""

import http.client
import os
import re
import shutil
import subprocess
import sys
import threading
import time


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def call(port, method, path, body=None, headers=None, timeout=60):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        return response.status, data
    finally:
        connection.close()


def xmlrpc(method, *strings):
    params = "".join(f"<param><value><string>{s}</string></value></param>" for s in strings)
    return (f"<?xml version=\"1.0\"?><methodCall><methodName>{method}</methodName>"
            f"<params>{params}</params></methodCall>").encode()


def main():
    binary, folder, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    days = int(sys.argv[4]) if len(sys.argv) > 4 else 90
    strangers = int(sys.argv[5]) if len(sys.argv) > 5 else 30
    seconds = float(sys.argv[6]) if len(sys.argv) > 6 else 60
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    log = open(os.path.join(folder, "server.log"), "w")
    server = subprocess.Popen([binary, "--port", str(port), "--data", folder, "--demo-days", str(days),
                               "--trusted-proxy", "127.0.0.1"], stdout=subprocess.PIPE, stderr=log, text=True)
    try:
        server.stdout.readline()
        started = time.time()
        while True:
            with open(os.path.join(folder, "server.log")) as text:
                written = len(re.findall(r"days of (us|eu) written", text.read()))
            if written == 2:
                break
            if time.time() - started > 600:
                sys.exit("the demo history was not written within 600 s")
            time.sleep(0.5)
        print(f"history of {days} days written in {time.time() - started:.1f} s; "
              f"RSS {rss_kib(server.pid) / 1024:.0f} MiB")

        player = {"X-Real-IP": "192.0.2.1", "Content-Type": "text/xml"}
        call(port, "POST", "/tarnwick/xmlrpc.php", xmlrpc("friends.createUser", "player", "a long password", ""),
             player)
        # Signed in once before, as a polling player is: the password is checked at the first call.
        call(port, "POST", "/tarnwick/xmlrpc.php", xmlrpc("friends.allStatus", "player", "a long password"), player)
        stop = threading.Event()
        statuses = {}
        lock = threading.Lock()

        def stranger(index):
            headers = {"X-Real-IP": f"198.51.{index // 250}.{index % 250 + 1}", "Accept-Encoding": "gzip"}
            while not stop.is_set():
                for region in ("us", "eu"):
                    for n in range(8, 91):
                        if stop.is_set():
                            return
                        try:
                            status, _ = call(port, "GET", f"/tarnwick/history/{region}.json?days={n}", None, headers)
                        except OSError:
                            status = "error"
                        with lock:
                            statuses[status] = statuses.get(status, 0) + 1

        rss = []

        def sample():
            while not stop.is_set():
                rss.append(rss_kib(server.pid))
                time.sleep(0.2)

        threads = [threading.Thread(target=stranger, args=(i,)) for i in range(strangers)]
        threads.append(threading.Thread(target=sample))
        for thread in threads:
            thread.start()
        calls = {"feed": [], "update check": [], "allStatus": [], "search": []}
        failures = {}
        end = time.time() + seconds
        rounds = 0
        while time.time() < end:
            rounds += 1
            for name, method, path, body in (
                    ("feed", "GET", "/tarnwick/us.xml", None),
                    ("update check", "GET", "/updates/write.php?host=p&version=1.5&application=tarnwick", None),
                    ("allStatus", "POST", "/tarnwick/xmlrpc.php",
                     xmlrpc("friends.allStatus", "player", "a long password")),
                    ("search", "POST", "/tarnwick/xmlrpc.php",
                     xmlrpc("friends.search", "player", "a long password", "pla"))):
                # A player searches now and then, not at every poll.
                if name == "search" and rounds % 20 != 1:
                    continue
                at = time.time()
                try:
                    status, data = call(port, method, path, body, player, timeout=30)
                except OSError:
                    status, data = "error", b""
                calls[name].append(time.time() - at)
                if status != 200 or b"faultCode" in data:
                    failures[name] = failures.get(name, 0) + 1
            time.sleep(0.2)
        stop.set()
        for thread in threads:
            thread.join()
        print(f"{strangers} strangers, {seconds:.0f} s: answers by status {dict(sorted(statuses.items(), key=str))}")
        every = sorted(t for times in calls.values() for t in times)
        print(f"player: {len(every)} calls, failed {failures or 0}; p50 {every[len(every) // 2] * 1000:.1f} ms, "
              f"p99 {every[int(len(every) * 0.99)] * 1000:.1f} ms, max {every[-1] * 1000:.1f} ms")
        for name, times in calls.items():
            print(f"  {name}: max {max(times) * 1000:.1f} ms over {len(times)}")
        print(f"server RSS: at start of the run {rss[0] / 1024:.0f} MiB, peak during {max(rss) / 1024:.0f} MiB, "
              f"VmHWM {rss_kib(server.pid, 'VmHWM') / 1024:.0f} MiB")
        with open(f"/proc/{server.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        print(f"server CPU (user+sys, whole life): {(int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK'):.1f} s")
    finally:
        server.terminate()
        server.wait(timeout=30)


if __name__ == "__main__":
    main()
