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
    # The server checks passwords on cores - 1 slots with four callers waiting per slot, and answers
    # the rest "busy": four callers at a time fit a 2-core server; a busy answer is tried again.
    for attempt in range(100):
        try:
            xmlrpc.client.ServerProxy(url).friends.allStatus(f"player{i}", "player-pw")
            return
        except xmlrpc.client.Fault as fault:
            if "busy" not in fault.faultString or attempt == 99:
                raise
            time.sleep(0.2)


with ThreadPoolExecutor(4) as pool:
    for name in ("first", "second"):
        start = time.monotonic()
        list(pool.map(sign_in, range(count)))
        print(f"{count} players signed in, {name} pass: {time.monotonic() - start:.1f} s")
