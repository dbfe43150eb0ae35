"""Creates accounts player0 .. player(N-1) (password "pw") with 50 friends each on a local
tarnwick-server, for the allStatus load run. Usage: seed_friends.py PORT [N]. 127.0.0.1 only.
"""
import sys
import xmlrpc.client
from concurrent.futures import ThreadPoolExecutor

port = int(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
url = f"http://127.0.0.1:{port}/tarnwick/xmlrpc.php"


def create(i):
    xmlrpc.client.ServerProxy(url).friends.createUser(f"player{i}", "pw", "")


def befriend(i):
    service = xmlrpc.client.ServerProxy(url).friends
    service.updateFriends(f"player{i}", "pw", [(i + k) % count + 1 for k in range(1, 51)])
    service.updateStatus(f"player{i}", "pw", 1 + i % 2, " ")


with ThreadPoolExecutor(4) as pool:
    list(pool.map(create, range(count)))
    list(pool.map(befriend, range(count)))
print(f"{count} accounts with 50 friends each")
