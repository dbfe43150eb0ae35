"""Kills a tarnwick-server with SIGKILL while a client writes characters as fast as it is answered,
starts it again on the same data folder, and checks that the last acknowledged list is there.
127.0.0.1 only. Usage: kill_between_writes.py SERVER_BINARY DATA_DIR PORT"""
import os
import signal
import subprocess
import sys
import threading
import time
import xmlrpc.client

binary, data, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
url = f"http://127.0.0.1:{port}/tarnwick/xmlrpc.php"


def start():
    server = subprocess.Popen([binary, "--port", str(port), "--data", data], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    server.stdout.readline()
    return server


server = start()
proxy = xmlrpc.client.ServerProxy(url)
proxy.friends.createUser("writer", "writer's password", "")
acknowledged = [0]


def write():
    client = xmlrpc.client.ServerProxy(url)
    n = 0
    while True:
        n += 1
        try:
            client.friends.updateCharacters("writer", "writer's password", [{"name": "Orvyn", "server": f"R{n}"}])
        except Exception:
            return
        acknowledged[0] = n


writer = threading.Thread(target=write)
writer.start()
time.sleep(2)
os.kill(server.pid, signal.SIGKILL)
killed_at = time.monotonic()
writer.join()
server.wait()
server = start()
back_after = time.monotonic() - killed_at
kept = proxy.friends.getCharacters("writer", "writer's password")
server.terminate()
server.wait()
last = int(kept[0]["server"][1:])
print(f"acknowledged writes: {acknowledged[0]}; after the restart the list is write {last} "
      f"({'nothing acknowledged lost' if last >= acknowledged[0] else 'LOST'}); serving again after {back_after:.1f} s")
