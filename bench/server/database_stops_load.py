"""database_stops.py under load: a tarnwick-server on PostgreSQL while wrk polls allStatus as
remembered players and writers keep changing their characters and friends lists and making new
accounts; the database is stopped (SIGSTOP of every process of its cluster) for STOP seconds, let
go, then killed (SIGKILL) and started again. For each phase: what the clients saw and how long
until they were answered again; at the end, every acknowledged account, friends list and
character list is looked up in the database. 127.0.0.1 only; about 60 s of load.

Usage: database_stops_load.py SERVER_BINARY PG_DIR URI PORT [CONNECTIONS [ACCOUNTS]]

PG_DIR/URI: a fresh cluster of scripts/test-postgres (its database must be empty: the script seeds
ACCOUNTS players, default 2000, with seed_friends.py --postgres and signs 300 of them in, about
30 s). wrk (CONNECTIONS, default 500) polls as those 300 players, each connection once a second."""
import atexit
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import xmlrpc.client

binary, pg_dir, uri, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
connections = int(sys.argv[5]) if len(sys.argv) > 5 else 500
accounts = int(sys.argv[6]) if len(sys.argv) > 6 else 2000
socket.setdefaulttimeout(60)  # bounded even if the server never answers
here = os.path.dirname(os.path.abspath(__file__))
url = f"http://127.0.0.1:{port}/tarnwick/xmlrpc.php"
warm = min(300, accounts)
writers = 4
stop_seconds = 15
down_seconds = 5

env = dict(os.environ, QT_LOGGING_RULES="tarnwick.server.info=false")
server_log = open(f"/tmp/database_stops_load_{port}.log", "wb")
server = subprocess.Popen([binary, "--port", str(port), "--database", uri, "--trusted-proxy", "127.0.0.1",
                           "--connections-per-address", str(connections + 100)],
                          stdout=subprocess.PIPE, stderr=server_log, env=env)
server.stdout.readline()
atexit.register(lambda: server.poll() is None and (server.terminate(), server.wait()))
subprocess.run([sys.executable, os.path.join(here, "seed_friends.py"), str(port), str(accounts), "--postgres", uri],
               check=True)
subprocess.run([sys.executable, os.path.join(here, "warm_credentials.py"), str(port), str(warm)], check=True)


class Proxied(xmlrpc.client.Transport):
    """Sends X-Real-IP, as nginx would, so each new account comes from an address of its own."""

    def __init__(self, address):
        super().__init__()
        self.address = address

    def send_headers(self, connection, headers):
        super().send_headers(connection, headers)
        connection.putheader("X-Real-IP", self.address)


def service(address="10.9.0.1"):
    # A timeout longer than any the server sets itself, so what is measured is the server's answer.
    return xmlrpc.client.ServerProxy(url, transport=Proxied(address)).friends


lock = threading.Lock()
events = []  # (time, client kind, "answered" or what it saw, seconds taken)
t0 = time.monotonic()


def record(kind, started, what):
    with lock:
        events.append((started - t0, kind, what, time.monotonic() - started))


def attempt(kind, action):
    started = time.monotonic()
    try:
        action()
        record(kind, started, "answered")
        return True
    except xmlrpc.client.Fault as fault:
        record(kind, started, f"fault {fault.faultCode}: {fault.faultString}")
    except xmlrpc.client.ProtocolError as error:
        record(kind, started, f"HTTP {error.errcode}")
    except Exception as error:
        record(kind, started, f"failed: {type(error).__name__}")
    return False


for w in range(writers):
    service(f"10.9.1.{w}").createUser(f"writer{w}", "writer-pw", "")
acknowledged = {"characters": {}, "friends": {}, "accounts": []}
attempted = {"characters": {}, "friends": {}}
finish = threading.Event()


def write(w):
    name, proxy, n = f"writer{w}", service(), 0
    while not finish.is_set():
        n += 1
        attempted["characters"][name] = n
        if attempt("writer", lambda: proxy.updateCharacters(name, "writer-pw", [{"name": "Orvyn", "server": f"R{n}"}])):
            acknowledged["characters"][name] = n
        friends = [1 + (n % (accounts - 1)), 1 + ((n + 1) % (accounts - 1))]
        attempted["friends"][name] = friends
        if attempt("writer", lambda: proxy.updateFriends(name, "writer-pw", friends)):
            acknowledged["friends"][name] = friends
        time.sleep(0.05)


def create_accounts():
    n = 0
    while not finish.is_set():
        n += 1
        name = f"late{n}"
        if attempt("new account", lambda: service(f"10.8.{n // 256}.{n % 256}").createUser(name, "late-pw-1", "")):
            acknowledged["accounts"].append(name)
        time.sleep(0.5)


def poll():
    """One remembered player, polling every 0.2 s: the timeline wrk's summary does not give."""
    proxy = service()
    while not finish.is_set():
        attempt("player", lambda: proxy.allStatus("player0", "player-pw"))
        time.sleep(0.2)


def postmaster():
    with open(os.path.join(pg_dir, "data", "postmaster.pid")) as pid_file:
        return int(pid_file.readline())


def cluster(pid):
    children = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    return [pid] + [int(child) for child in children]


def start_postgres():
    as_owner = ["runuser", "-u", "postgres", "--"] if os.getuid() == 0 else []
    pg_bin = sorted(os.listdir("/usr/lib/postgresql"))[-1]
    for _ in range(20):
        done = subprocess.run(as_owner + [f"/usr/lib/postgresql/{pg_bin}/bin/pg_ctl", "-D", os.path.join(pg_dir, "data"),
                                          "-l", os.path.join(pg_dir, "server.log"), "-w", "-o",
                                          f"-k {pg_dir} -c listen_addresses='' -c fsync=off -c max_connections=200",
                                          "start"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode == 0:
            return
        time.sleep(0.5)
    raise SystemExit("PostgreSQL did not start again")


marks = []


def mark(label):
    marks.append((time.monotonic() - t0, label))
    print(f"{marks[-1][0]:6.1f} s  {label}", flush=True)


total = 5 + stop_seconds + 8 + down_seconds + 12
wrk = subprocess.Popen(["wrk", "-t2", f"-c{connections}", f"-d{total}s", "--timeout", "30s", "--latency", "-s",
                        os.path.join(here, "all_status_faults.lua"), url, "--", str(warm), "1000"],
                       stdout=subprocess.PIPE, text=True)
t0 = time.monotonic()
mark("load started")
threads = [threading.Thread(target=write, args=(w,)) for w in range(writers)]
threads += [threading.Thread(target=create_accounts), threading.Thread(target=poll)]
for thread in threads:
    thread.start()
time.sleep(5)
pid = postmaster()
for process in cluster(pid):
    os.kill(process, signal.SIGSTOP)
mark("database stopped (SIGSTOP)")
time.sleep(stop_seconds)
for process in cluster(pid):
    os.kill(process, signal.SIGCONT)
mark("database let go (SIGCONT)")
time.sleep(8)
subprocess.run(["pkill", "-KILL", "-P", str(pid)], check=False)
os.kill(pid, signal.SIGKILL)
mark("database killed (SIGKILL)")
time.sleep(down_seconds)
start_postgres()
mark("database started again")
time.sleep(max(0.0, total - (time.monotonic() - t0) - 1))
finish.set()
for thread in threads:
    thread.join()
mark("load ended")
print(wrk.communicate(timeout=60)[0])

print(f"server: {'running' if server.poll() is None else f'ENDED with status {server.returncode}'}")
bounds = [m[0] for m in marks] + [float("inf")]
for i, (at, label) in enumerate(marks[:-1]):
    print(f"-- {label} ({at:.1f} s to {bounds[i + 1]:.1f} s)")
    phase = [e for e in events if at <= e[0] < bounds[i + 1]]
    for kind in ("player", "writer", "new account"):
        mine = [e for e in phase if e[1] == kind]
        if not mine:
            continue
        kinds = {}
        for e in mine:
            kinds[e[2]] = kinds.get(e[2], 0) + 1
        answered = [e for e in mine if e[2] == "answered"]
        first = f"; first answered call sent {answered[0][0] - at:.1f} s in" if answered else ""
        print(f"   {kind}: {', '.join(f'{v}x {k}' for k, v in sorted(kinds.items()))}; "
              f"slowest {max(e[3] for e in mine):.1f} s{first}")
for label in ("database let go (SIGCONT)", "database started again"):
    at = next(m[0] for m in marks if m[1] == label)
    for kind in ("player", "writer", "new account"):
        done = [e for e in events if e[1] == kind and e[2] == "answered" and e[0] + e[3] >= at]
        print(f"{kind} answered again {done[0][0] + done[0][3] - at:.1f} s after '{label}'"
              if done else f"{kind}: NOT answered again after '{label}'")


def psql(sql):
    return subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", uri, "-c", sql],
                          capture_output=True, text=True, check=True).stdout.split("\n")


lost = []
names = set(psql("SELECT name FROM accounts"))
lost += [f"account {name}" for name in acknowledged["accounts"] if name not in names]
rows = dict(line.split("|", 1) for line in psql("SELECT name, characters FROM accounts WHERE name LIKE 'writer%'") if line)
for name, n in acknowledged["characters"].items():
    if f'"R{n}"' not in rows.get(name, "") and f'"R{attempted["characters"][name]}"' not in rows.get(name, ""):
        lost.append(f"{name}'s characters (acknowledged R{n}, stored {rows.get(name)})")
for name, friends in acknowledged["friends"].items():
    stored = [int(x) for x in psql(f"SELECT f.friend FROM friends f JOIN accounts a ON a.id = f.account "
                                   f"WHERE a.name = '{name}' ORDER BY f.position") if x]
    if stored != friends and stored != attempted["friends"][name]:
        lost.append(f"{name}'s friends (acknowledged {friends}, stored {stored})")
print(f"checked in the database: {len(acknowledged['accounts'])} new accounts, {len(acknowledged['characters'])} "
      f"character lists and {len(acknowledged['friends'])} friends lists acknowledged last: "
      f"{'nothing acknowledged lost' if not lost else 'LOST: ' + '; '.join(lost)}")
server.terminate()
server.wait()
