"""Signs players player0 .. player(N-1) in (friends.allStatus), so the server has checked their
passwords before a load run measures polls. Usage: warm_credentials.py PORT N. 127.0.0.1 only.

The server forgets a credential unused for two minutes, and a first check costs about 0.1 s of a
core, so 1,000 players take about three minutes on 2 cores: while the first pass runs, the players
already signed in are polled again every 50 s so that none is forgotten before the load starts. A
second pass shows that every credential is remembered: it takes well under a second."""
import sys
import threading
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


signed_in = []
finished = threading.Event()


def keep_remembered():
    """Polls each player signed in so far once every 50 s, until the first pass ends."""
    while not finished.wait(50):
        for i in list(signed_in):
            xmlrpc.client.ServerProxy(url).friends.allStatus(f"player{i}", "player-pw")


def first_sign_in(i):
    sign_in(i)
    signed_in.append(i)


keeper = threading.Thread(target=keep_remembered, daemon=True)
keeper.start()
with ThreadPoolExecutor(4) as pool:
    for name, work in (("first", first_sign_in), ("second", sign_in)):
        start = time.monotonic()
        list(pool.map(work, range(count)))
        finished.set()
        print(f"{count} players signed in, {name} pass: {time.monotonic() - start:.1f} s")
