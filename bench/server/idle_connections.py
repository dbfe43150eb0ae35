"""Holds many idle keep-alive connections open against a local tarnwick-server and reports its
resident memory. Usage: idle_connections.py PORT SERVER_PID [COUNT]. Talks to 127.0.0.1 only;
gives up after two minutes.
"""
import socket
import sys
import time


def resident_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def main():
    port, pid = int(sys.argv[1]), int(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    deadline = time.monotonic() + 120
    before = resident_kib(pid, "VmRSS")
    sockets = []
    request = b"GET /tarnwick/us.xml HTTP/1.1\r\nHost: bench\r\nAccept-Encoding: gzip\r\n\r\n"
    for _ in range(count):
        if time.monotonic() > deadline:
            break
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        # One request each, so every connection is a served keep-alive one, not a fresh accept.
        s.sendall(request)
        s.recv(65536)
        sockets.append(s)
    time.sleep(2)
    held = resident_kib(pid, "VmRSS")
    # A normal request still answered while they are all open.
    started = time.monotonic()
    probe = socket.create_connection(("127.0.0.1", port), timeout=10)
    probe.sendall(request)
    probe.recv(65536)
    answered = time.monotonic() - started
    print(f"connections held: {len(sockets)}")
    print(f"server resident: {before} KiB before, {held} KiB with them open "
          f"({(held - before) / max(len(sockets), 1):.2f} KiB per connection)")
    print(f"a new request answered in {answered * 1000:.1f} ms")
    for s in sockets:
        s.close()


if __name__ == "__main__":
    main()
