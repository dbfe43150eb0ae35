"""What a stranger's requests cost a running tarnwick-server, and what players see meanwhile.
127.0.0.1 only.

Usage: abuse.py PORT PID inputs     each bad input once: the server's CPU time (user + system,
                                    from /proc/PID/stat), the wall time of the answer, its status,
                                    and the server's peak resident size after it
       abuse.py PORT PID load SECS  a player whose credential is remembered polls allStatus every
                                    0.1 s while 40 strangers send a wrong password a second each
                                    (half for the player's account) for SECS seconds: the player's p50/p99/max and failures

The server needs a lasting store (--data DIR); the script makes the accounts it uses."""
import os
import socket
import sys
import threading
import time

port, pid, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
ticks = os.sysconf("SC_CLK_TCK")


def cpu_seconds():
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def peak_kib():
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def request(path, body, headers="", timeout=60):
    """One POST on its own connection: (status, body)."""
    head = (f"POST {path} HTTP/1.1\r\nHost: t\r\nContent-Length: {len(body)}\r\n{headers}"
            "Connection: close\r\n\r\n").encode()
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        connection.sendall(head + body)
        answer = b""
        while True:
            try:
                chunk = connection.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            answer += chunk
    status = int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/") else 0
    return status, answer.split(b"\r\n\r\n", 1)[-1]


def text(value):
    return f"<param><value><string>{value}</string></value></param>"


def call(method, params, headers=""):
    body = f'<?xml version="1.0"?><methodCall><methodName>{method}</methodName><params>{params}</params></methodCall>'
    return request("/tarnwick/xmlrpc.php", body.encode(), "Content-Type: text/xml\r\n" + headers)


def characters(count, name, realm):
    members = (f"<value><struct><member><name>name</name><value>{name}</value></member>"
               f"<member><name>server</name><value>{realm}</value></member></struct></value>")
    return f"<param><value><array><data>{members * count}</data></array></value></param>"


def inputs():
    many_keys = ("log=x" + "".join(f"&k{i}=" for i in range(240_000, 0, -1))).encode()
    worst_form = ("log=" + "%41" * (8 * 1024 * 1024 // 3 - 4)).encode()
    attributes = ('<?xml version="1.0"?><methodCall' + "".join(f' a{i}=""' for i in range(24_000))
                  + "><methodName>friends.allStatus</methodName></methodCall>").encode()
    entities = ('<?xml version="1.0"?><!DOCTYPE m [<!ENTITY e "' + "x" * 4000
                + '">]><methodCall><methodName>friends.search</methodName><params><param><value>'
                + "&e;" * 20_000 + "</value></param></params></methodCall>").encode()
    call("friends.createUser", text("abuser") + text("abuser's password") + text(""))
    me = text("abuser") + text("abuser's password")
    cases = [
        ("crash form, 240,000 keys in falling order (2.4 MB)",
         lambda: request("/crash/post.php", many_keys)),
        ("crash form, the largest accepted: an 8 MiB body of escapes",
         lambda: request("/crash/post.php", worst_form)),
        ("XML-RPC, one element with 24,000 attributes",
         lambda: request("/tarnwick/xmlrpc.php", attributes)),
        ("XML-RPC, a DTD entity referenced 20,000 times",
         lambda: request("/tarnwick/xmlrpc.php", entities)),
        ("updateCharacters, 200 characters with 13-letter names",
         lambda: call("friends.updateCharacters", me + characters(200, "O" * 13, "Kaldun"))),
        ("updateCharacters, 200 characters at the name limits",
         lambda: call("friends.updateCharacters", me + characters(200, "O" * 12, "K" * 48))),
        ("updateFriends, ids 1 to 1000, then allStatus",
         lambda: (call("friends.updateFriends", me + "<param><value><array><data>"
                       + "".join(f"<value><int>{i}</int></value>" for i in range(1, 1001))
                       + "</data></array></value></param>"), call("friends.allStatus", me))[1]),
        ("allStatus, 40 wrong passwords for one account",
         lambda: [call("friends.allStatus", text("abuser") + text(f"guess{i}")) for i in range(40)][-1]),
    ]
    print("| Input | Answer | Server CPU | Wall time | Peak RSS after |")
    print("|---|---|---|---|---|")
    for name, send in cases:
        before, started = cpu_seconds(), time.monotonic()
        status, body = send()
        wall, spent = time.monotonic() - started, cpu_seconds() - before
        fault = b"faultString" in body
        answer = f"{status}{' fault' if fault else ''}"
        print(f"| {name} | {answer} | {spent:.2f} s | {wall:.2f} s | {peak_kib() / 1024:.0f} MiB |")


def load(seconds):
    call("friends.createUser", text("player") + text("player's password") + text(""))
    player = text("player") + text("player's password")
    call("friends.allStatus", player)  # remembered from here on
    stop = threading.Event()
    guesses = {"hashed": 0, "limited": 0, "other": 0}

    def guess(worker):
        i = 0
        while not stop.is_set():
            started = time.monotonic()
            name = "player" if i % 2 else f"stranger{worker}-{i}"
            _, body = call("friends.allStatus", text(name) + text(f"guess{i}"))
            key = ("hashed" if b"Wrong user name" in body else
                   "limited" if b"Too many sign-in" in body else "other")
            with lock:
                guesses[key] += 1
            i += 1
            time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))  # 40 workers, one a second each

    lock = threading.Lock()
    # The strangers run in a process of their own, so their threads do not delay the player's
    # measurement in this one.
    if os.fork() == 0:
        workers = [threading.Thread(target=guess, args=(w,)) for w in range(40)]
        for worker in workers:
            worker.start()
        time.sleep(seconds)
        stop.set()
        for worker in workers:
            worker.join()
        print(f"guesses: {guesses}")
        os._exit(0)
    latencies, failures = [], 0
    before = cpu_seconds()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        started = time.monotonic()
        status, body = call("friends.allStatus", player)
        latencies.append(time.monotonic() - started)
        if latencies[-1] > 0.5:
            print(f"slow poll at {started - (end - seconds):.1f} s: {latencies[-1] * 1000:.0f} ms")
        failures += status != 200 or b"<fault>" in body
        time.sleep(0.1)
    os.wait()
    latencies.sort()
    pick = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000
    print(f"{len(latencies)} polls, {failures} failed; p50 {pick(0.5):.1f} ms, p99 {pick(0.99):.1f} ms, "
          f"max {latencies[-1] * 1000:.1f} ms; server CPU {cpu_seconds() - before:.1f} s "
          f"in {seconds} s; peak RSS {peak_kib() / 1024:.0f} MiB")


if mode == "inputs":
    inputs()
else:
    load(int(sys.argv[4]))
