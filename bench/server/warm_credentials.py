"""Signs players player0 .. player(N-1) in (friends.allStatus), so the server has checked their
passwords before a load run measures polls. Usage: warm_credentials.py PORT N. 127.0.0.1 only.

The server forgets a credential unused for two minutes, and a first check costs about 0.1 s of a
core, so keep N at what the server checks within that time (about 1,000 on 2 cores). A second pass
shows that every credential is remembered: it takes well under a second."""
import sys
import time
import xmlrpc.client
from concurrent.futures import ThreadPoolExecutor

port, count = int(sys.argv[1]), int(sys.argv[2])
url = f"http://127.0.0.1:{port}/tarnwick/xmlrpc.php"


def sign_in(i):
    xmlrpc.client.ServerProxy(url).friends.allStatus(f"player{i}", "player-pw")


with ThreadPoolExecutor(8) as pool:
    for name in ("first", "second"):
        start = time.monotonic()
        list(pool.map(sign_in, range(count)))
        print(f"{count} players signed in, {name} pass: {time.monotonic() - start:.1f} s")
