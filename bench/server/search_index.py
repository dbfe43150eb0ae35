#!/usr/bin/env python3
"""friends.search's statement at 100,000 accounts, on the SQLite store the server made.

Starts tarnwick-server once on a fresh data folder so that friends.sqlite has the server's own
schema (and its indexes), stops it, adds ACCOUNTS accounts straight into the table, then times the
search statement the server runs (a range of the folded-name index from a prefix on) against the
statement it ran before (every name tested for the text anywhere in it), for a prefix that matches
nothing and one that matches many, and prints each one's query plan.

    python3 bench/server/search_index.py build-bench/bin/tarnwick-server /tmp/search 18971 [ACCOUNTS]
"""

import os
import shutil
import sqlite3
import subprocess
import sys
import time

SELECT = ("SELECT a.id, a.name, a.status, a.last_seen, a.current_char, a.characters, "
          "EXISTS (SELECT 1 FROM friends r WHERE r.account = a.id AND r.friend = ?1) "
          "AND EXISTS (SELECT 1 FROM friends m WHERE m.account = ?1 AND m.friend = a.id), a.revision "
          "FROM accounts a ")
PREFIX = SELECT + "WHERE a.name_folded >= ?2 AND a.name_folded < ?3 ORDER BY a.name_folded LIMIT ?4"
SUBSTRING = SELECT + "WHERE instr(a.name_folded, ?2) > 0 ORDER BY a.name_folded LIMIT ?4"
LAST = "\U0010FFFF"


def timed(database, sql, prefix, runs=200):
    start = time.perf_counter()
    for _ in range(runs):
        rows = database.execute(sql, (1, prefix, prefix + LAST, 51)).fetchall()
    return (time.perf_counter() - start) / runs, len(rows)


def main():
    binary, folder, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    accounts = int(sys.argv[4]) if len(sys.argv) > 4 else 100_000
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    server = subprocess.Popen([binary, "--port", str(port), "--data", folder, "--regions", "us"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    server.stdout.readline()
    server.terminate()
    server.wait(timeout=30)
    database = sqlite3.connect(os.path.join(folder, "friends.sqlite"))
    with database:
        database.executemany(
            "INSERT INTO accounts (name, name_folded, email, password_hash, created) VALUES (?, ?, '', 'x', 0)",
            ((f"Player{i:06d}", f"player{i:06d}") for i in range(accounts)))
    database.execute("ANALYZE")
    print(f"{accounts} accounts; SQLite {sqlite3.sqlite_version}")
    for name, sql in (("prefix range (now)", PREFIX), ("substring (before)", SUBSTRING)):
        plan = " / ".join(row[3] for row in database.execute("EXPLAIN QUERY PLAN " + sql,
                                                             (1, "zzz", "zzz" + LAST, 51)))
        for text in ("zzz", "player01"):
            seconds, rows = timed(database, sql, text, 20 if sql is SUBSTRING else 500)
            print(f"{name}, '{text}': {seconds * 1e6:.0f} us, {rows} rows")
        print(f"  plan: {plan}")


if __name__ == "__main__":
    main()
