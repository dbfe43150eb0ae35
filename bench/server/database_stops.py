"""A tarnwick-server on PostgreSQL while the database is stopped (SIGSTOP), let go (SIGCONT),
killed (SIGKILL of the postmaster) and started again: what a remembered player's poll and a
fresh sign-in see, and how long until they are answered again. 127.0.0.1 only; needs a cluster of
its own (scripts/test-postgres start DIR). Usage: database_stops.py SERVER_BINARY PG_DIR URI PORT"""
import os
import signal
import subprocess
import sys
import time
import xmlrpc.client

binary, pg_dir, uri, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
url = f"http://127.0.0.1:{port}/tarnwick/xmlrpc.php"
server = subprocess.Popen([binary, "--port", str(port), "--database", uri], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
server.stdout.readline()
proxy = xmlrpc.client.ServerProxy(url)
proxy.friends.createUser("steady", "steady's password", "")
proxy.friends.updateCharacters("steady", "steady's password", [{"name": "Orvyn", "server": "Kaldun"}])


def postmaster():
    with open(os.path.join(pg_dir, "data", "postmaster.pid")) as pid_file:
        return int(pid_file.readline())


def poll(label):
    started = time.monotonic()
    try:
        proxy.friends.updateStatus("steady", "steady's password", 1, " ")
        outcome = "answered"
    except xmlrpc.client.Fault as fault:
        outcome = f"fault {fault.faultCode}: {fault.faultString}"
    except Exception as error:
        outcome = f"failed: {error}"
    print(f"{label}: {outcome} in {time.monotonic() - started:.1f} s")
    return outcome == "answered"


def until_answered(label, since):
    while not poll(label):
        time.sleep(1)
    print(f"{label}: answered again {time.monotonic() - since:.1f} s after the database came back")


def cluster(pid):
    """The postmaster and its backends: every process of this cluster, and no other."""
    children = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    return [pid] + [int(child) for child in children]


poll("before")
pid = postmaster()
for process in cluster(pid):
    os.kill(process, signal.SIGSTOP)
poll("database stopped")
poll("database stopped, again")
for process in cluster(pid):
    os.kill(process, signal.SIGCONT)
until_answered("database let go", time.monotonic())
subprocess.run(["pkill", "-KILL", "-P", str(pid)], check=False)
os.kill(pid, signal.SIGKILL)
time.sleep(1)
poll("database killed")
as_owner = ["runuser", "-u", "postgres", "--"] if os.getuid() == 0 else []
pg_bin = sorted(d for d in os.listdir("/usr/lib/postgresql"))[-1]
for attempt in range(20):
    started = subprocess.run(as_owner + [f"/usr/lib/postgresql/{pg_bin}/bin/pg_ctl", "-D",
                                         os.path.join(pg_dir, "data"), "-l", os.path.join(pg_dir, "server.log"),
                                         "-w", "-o", f"-k {pg_dir} -c listen_addresses='' -c fsync=off", "start"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if started.returncode == 0:
        break
    time.sleep(1)
until_answered("database started again", time.monotonic())
kept = proxy.friends.getCharacters("steady", "steady's password")
print(f"characters after it all: {kept}")
server.terminate()
server.wait()
