"""A tarnwick-server whose data folder (SQLite store) fills up: what writing clients see, whether the
server stays up and reads are still answered, whether writes come back by themselves once room is
freed, and whether every acknowledged account and character list is there after a restart.
127.0.0.1 only; bounded in time.

Usage: disk_full.py SERVER_BINARY DATA_DIR PORT

DATA_DIR must be an empty folder on a small file system of its own, for example as root:
    mkdir -p /tmp/twfull && mount -t tmpfs -o size=8m tmpfs /tmp/twfull
    python3 bench/server/disk_full.py build-bench/bin/tarnwick-server /tmp/twfull/data 18940
    umount /tmp/twfull
The script fills most of the file system with a file of its own (DATA_DIR/../filler), leaving
FREE_KIB (256) for the store, then writes accounts (through a trusted proxy, so that account
creation is not limited to one address's share) and 200-character lists until the store refuses
writes; it then deletes the filler and writes again."""
import http.client
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import time
import xmlrpc.client

binary, data, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
socket.setdefaulttimeout(60)  # bounded even if the server never answers
free_kib = int(os.environ.get("FREE_KIB", "256"))
os.makedirs(data, exist_ok=True)
filler = os.path.join(os.path.dirname(os.path.abspath(data)), "filler")
log_path = f"/tmp/disk_full_server_{port}.log"


def start():
    log = open(log_path, "ab")
    server = subprocess.Popen([binary, "--port", str(port), "--data", data, "--trusted-proxy", "127.0.0.1"],
                              stdout=subprocess.PIPE, stderr=log)
    server.stdout.readline()
    return server


class Proxied(xmlrpc.client.Transport):
    """Sends X-Real-IP, as nginx would, so each new account comes from an address of its own."""

    def __init__(self, address):
        super().__init__()
        self.address = address

    def send_headers(self, connection, headers):
        super().send_headers(connection, headers)
        connection.putheader("X-Real-IP", self.address)


def service(address="10.0.0.1"):
    return xmlrpc.client.ServerProxy(f"http://127.0.0.1:{port}/tarnwick/xmlrpc.php",
                                     transport=Proxied(address)).friends


def outcome(action):
    """(True, None) when answered, else (False, what the client saw)."""
    try:
        action()
        return True, None
    except xmlrpc.client.Fault as fault:
        return False, f"fault {fault.faultCode}: {fault.faultString}"
    except xmlrpc.client.ProtocolError as error:
        return False, f"HTTP {error.errcode} {error.errmsg}"
    except Exception as error:  # connection refused or reset: the server is gone
        return False, f"failed: {type(error).__name__}: {error}"


def characters(n):
    """200 characters, about 16 KB of JSON; the first realm names the write."""
    return [{"name": "Orvyn", "server": f"W{n}"}] + [
        {"name": "Brisk" + "x" * 7, "server": f"Realm{i:03d}-" + "r" * 38} for i in range(199)]


def feed_status():
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.request("GET", "/tarnwick/us.xml")
        return connection.getresponse().status
    except Exception as error:
        return f"failed: {error}"
    finally:
        connection.close()


created = []          # accounts whose creation was acknowledged
last_written = {}     # account -> number of its last acknowledged character list
attempted = {}        # account -> number of the last list sent (acknowledged or not)
seen = {}             # what the clients saw, with how often
n_write = 0
n_account = 0
acknowledged_writes = 0


def note(what):
    seen[what] = seen.get(what, 0) + 1


def create_one():
    global n_account
    n_account += 1
    name = f"full{n_account}"
    ok, what = outcome(lambda: service(f"10.{n_account // 65536}.{n_account // 256 % 256}.{n_account % 256}")
                       .createUser(name, "full-password", ""))
    if ok:
        created.append(name)
    else:
        note(f"createUser: {what}")
    return ok


def write_one(name):
    global n_write
    n_write += 1
    attempted[name] = n_write
    ok, what = outcome(lambda: service().updateCharacters(name, "full-password", characters(n_write)))
    if ok:
        global acknowledged_writes
        acknowledged_writes += 1
        last_written[name] = n_write
    else:
        note(f"updateCharacters: {what}")
    return ok


server = start()
started = time.monotonic()
for _ in range(4):
    create_one()
for name in created:
    write_one(name)
print(f"start: {len(created)} accounts, each with a 200-character list")

stat = os.statvfs(data)
fill = stat.f_bavail * stat.f_frsize - free_kib * 1024
with open(filler, "wb") as out:
    out.write(b"\0" * max(fill, 0))
stat = os.statvfs(data)
print(f"filler of {fill // 1024} KiB written; {stat.f_bavail * stat.f_frsize // 1024} KiB left")

# Write until the store has refused ten writes in a row, for at most 60 s.
refused_in_a_row, first_refusal = 0, None
deadline = time.monotonic() + 60
i = 0
while refused_in_a_row < 10 and time.monotonic() < deadline:
    i += 1
    ok = create_one() if i % 8 == 0 else write_one(created[i % len(created)])
    if ok:
        refused_in_a_row = 0
    else:
        refused_in_a_row += 1
        first_refusal = first_refusal or time.monotonic()
    if server.poll() is not None:
        print(f"SERVER ENDED with status {server.returncode} while filling")
        break
print(f"filling: {n_write} character writes and {n_account} account creations sent; "
      f"{acknowledged_writes} lists (the last for {len(last_written)} accounts) and {len(created)} accounts acknowledged; the store refused "
      f"{'nothing' if first_refusal is None else 'ten in a row'}")
for what, times in sorted(seen.items()):
    print(f"  seen {times}x: {what}")
stat = os.statvfs(data)
print(f"space left: {stat.f_bavail * stat.f_frsize // 1024} KiB")

# While full, for 65 s (the history store records a poll of each region every minute, in the same
# folder): reads, the feed, a crash report, every 2 s, and whether the server is still running.
def crash_report():
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request("POST", "/crash/post.php", body=b"application=Tarnwick&version=1&log=" + b"x" * 100_000,
                           headers={"Content-Type": "application/x-www-form-urlencoded"})
        answer = connection.getresponse()
        return f"HTTP {answer.status} {answer.read().decode(errors='replace').strip()}"
    except Exception as error:
        return f"failed: {error}"
    finally:
        connection.close()


while_full = {}
full_since = time.monotonic()
while time.monotonic() - full_since < 65 and server.poll() is None:
    for what, (ok, seen_) in (("getCharacters", outcome(lambda: service().getCharacters(created[0], "full-password"))),
                              ("allStatus", outcome(lambda: service().allStatus(created[1], "full-password"))),
                              ("updateStatus", outcome(lambda: service().updateStatus(created[2], "full-password", 1, "")))):
        key = f"{what}: {'answered' if ok else seen_}"
        while_full[key] = while_full.get(key, 0) + 1
    key = f"GET /tarnwick/us.xml: {feed_status()}"
    while_full[key] = while_full.get(key, 0) + 1
    key = f"crash report: {crash_report()}"
    while_full[key] = while_full.get(key, 0) + 1
    time.sleep(2)
print(f"while full ({time.monotonic() - full_since:.0f} s): server "
      f"{'running' if server.poll() is None else f'ENDED with status {server.returncode}'}")
for what, times in sorted(while_full.items()):
    print(f"  {times}x {what}")

os.remove(filler)
freed = time.monotonic()
back = None
while time.monotonic() - freed < 30 and server.poll() is None:
    if write_one(created[0]):
        back = time.monotonic() - freed
        break
    time.sleep(0.2)
print(f"filler deleted: {'writes answered again after %.1f s, without a restart' % back if back is not None else 'writes NOT back within 30 s'}")
if back is not None:
    print(f"  a new account: {'created' if create_one() else 'refused'}")

if server.poll() is None:
    server.send_signal(signal.SIGTERM)
    try:
        status = server.wait(timeout=15)
    except subprocess.TimeoutExpired:
        server.kill()
        status = "did not end within 15 s of SIGTERM: killed"
    print(f"stopped with SIGTERM: status {status}")
else:
    print(f"server had ENDED with status {server.returncode}")

# The file itself, as SQLite reads it after the stop.
db = sqlite3.connect(os.path.join(data, "friends.sqlite"))
print(f"integrity_check: {db.execute('PRAGMA integrity_check').fetchone()[0]}")
stored = dict(db.execute("SELECT name, characters FROM accounts"))
db.close()
server = start()
lost = []
for name in created:
    if name not in stored:
        lost.append(f"account {name} missing from the file")
for name, n in last_written.items():
    if f'"W{n}"' not in stored.get(name, "") and f'"W{attempted[name]}"' not in stored.get(name, ""):
        lost.append(f"{name}: the file holds another list than write {n}, the last acknowledged")
    try:
        kept = service().getCharacters(name, "full-password")
        got = int(kept[0]["server"][1:]) if kept else 0
    except Exception as error:
        lost.append(f"{name}: getCharacters after the restart failed: {error}")
        continue
    if got != n and got != attempted[name]:
        lost.append(f"{name}: list {got} after the restart, {n} acknowledged last")
server.terminate()
server.wait()
print(f"after a restart: {len(created)} acknowledged accounts and the last acknowledged list of {len(last_written)} accounts "
      f"({acknowledged_writes} lists acknowledged in all) checked: "
      f"{'nothing acknowledged lost' if not lost else 'LOST: ' + '; '.join(lost)}")
print(f"server log {log_path}: {sum(1 for _ in open(log_path, errors='replace'))} lines; whole run {time.monotonic() - started:.0f} s")
