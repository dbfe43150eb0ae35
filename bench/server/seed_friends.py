"""Creates accounts player0 .. player(N-1) (password "player-pw") with 50 friends each, about half of
them mutual, two characters each and a status, on a local tarnwick-server, for the allStatus load
runs. 127.0.0.1 only.

Usage: seed_friends.py PORT [N] [--sqlite FILE | --postgres URI]

Without --sqlite every account goes through the service, one argon2id run each (about 0.1 s of a
core), and the server makes 10 accounts for one address at once, then one a minute: keep N small. With --sqlite FILE (the server's DATA/friends.sqlite) only player0 does; the others are
written into the server's file with player0's password hash, characters and status, which takes
seconds for 10,000 accounts. The server may keep running meanwhile: the file is in WAL mode.
--postgres URI (the server's --database) does the same through psql.
"""
import argparse
import sqlite3
import subprocess
import time
import xmlrpc.client
from concurrent.futures import ThreadPoolExecutor

parser = argparse.ArgumentParser()
parser.add_argument("port", type=int)
parser.add_argument("count", type=int, nargs="?", default=200)
store = parser.add_mutually_exclusive_group()
store.add_argument("--sqlite", metavar="FILE")
store.add_argument("--postgres", metavar="URI")
options = parser.parse_args()
port, count = options.port, options.count
sqlite_file, postgres_uri = options.sqlite, options.postgres
url = f"http://127.0.0.1:{port}/tarnwick/xmlrpc.php"
characters = [{"name": "Vey", "server": "Alleria"}, {"name": "Brisk", "server": "Khadgar"}]


def friends_of(i):
    """12 on each side, listed back by them, and 26 further on, who do not list i. With fewer than
    139 accounts these overlap: each is listed once, and i never."""
    near = [(i + k) % count for k in range(1, 13)] + [(i - k) % count for k in range(1, 13)]
    far = [(i + 100 + k) % count for k in range(1, 27)]
    return [j + 1 for j in dict.fromkeys(near + far) if j != i]  # account ids start at 1


def create(i):
    service = xmlrpc.client.ServerProxy(url).friends
    service.createUser(f"player{i}", "player-pw", "")
    service.updateCharacters(f"player{i}", "player-pw", characters)
    service.updateStatus(f"player{i}", "player-pw", 1 + i % 2, "Vey on Alleria")


def befriend(i):
    xmlrpc.client.ServerProxy(url).friends.updateFriends(f"player{i}", "player-pw", friends_of(i))




def account_rows(template, now):
    return ((i + 1, f"player{i}", f"player{i}", template[1], 1 + i % 2, now, template[3], template[2], now)
            for i in range(1, count))


def friend_rows():
    return ((i + 1, friend, position) for i in range(count) for position, friend in enumerate(friends_of(i)))


def psql(sql, stdin=None):
    return subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", postgres_uri, "-c", sql],
                          input=stdin, capture_output=True, text=True, check=True).stdout


if postgres_uri is not None:
    create(0)
    template = psql("SELECT id, password_hash, characters, current_char FROM accounts WHERE name = 'player0'")
    template = template.rstrip("\n").split("|")
    assert template[0] == "1", "player0 must be the first account of an empty store"
    template[3] = template[3] or None
    now = int(time.time())

    def copy_field(value):
        return "\\N" if value is None else str(value).replace("\\", "\\\\").replace("\t", "\\t")

    accounts = "".join("\t".join(copy_field(v) for v in row) + "\t\n" for row in account_rows(template, now))
    psql("COPY accounts (id, name, name_folded, password_hash, status, last_seen, current_char, characters,"
         " created, email) FROM STDIN", accounts)
    psql("SELECT setval(pg_get_serial_sequence('accounts', 'id'), (SELECT max(id) FROM accounts))")
    friends = "".join(f"{a}\t{b}\t{c}\n" for a, b, c in friend_rows())
    psql("COPY friends (account, friend, position) FROM STDIN", friends)
    psql("ANALYZE")
elif sqlite_file is None:
    with ThreadPoolExecutor(4) as pool:
        list(pool.map(create, range(count)))
        list(pool.map(befriend, range(count)))
else:
    create(0)
    db = sqlite3.connect(sqlite_file, timeout=30)
    template = db.execute(
        "SELECT id, password_hash, characters, current_char FROM accounts WHERE name = 'player0'").fetchone()
    assert template[0] == 1, "player0 must be the first account of an empty store"
    now = int(time.time())
    with db:
        db.executemany(
            "INSERT INTO accounts (id, name, name_folded, password_hash, status, last_seen,"
            " current_char, characters, created, email) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '')",
            account_rows(template, now))
        db.executemany("INSERT INTO friends (account, friend, position) VALUES (?, ?, ?)", friend_rows())
    db.close()
print(f"{count} accounts with {len(friends_of(0))} friends each")
