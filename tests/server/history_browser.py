#!/usr/bin/env python3
"""The history pages in a real browser: headless Chromium loads them from a real tarnwick-server
over the demo's week and the test reads the DOM it built (realm rows, strip charts, the heat map),
checks the console stayed quiet, takes screenshots, then restarts the server on the same data
folder and finds the week still there.

usage: history_browser.py SERVER_BINARY OUTPUT_DIR
"""
import html.parser
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

DEADLINE = time.monotonic() + 150


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def remaining(cap):
    left = DEADLINE - time.monotonic()
    if left <= 0:
        fail("out of time")
    return min(cap, left)


class Server:
    def __init__(self, binary, data, log):
        self.log = open(log, "w")
        self.process = subprocess.Popen([binary, "--port", "0", "--data", data], stdout=subprocess.PIPE,
                                        stderr=self.log, text=True)
        line = self.process.stdout.readline()
        match = re.match(r"listening on (http://\S+)", line)
        if not match:
            self.stop()
            fail("the server did not start: %r" % line)
        self.base = match.group(1)

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=remaining(20)) as answer:
            return answer.read().decode("utf-8")

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=remaining(30))
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            fail("the server did not stop on SIGTERM")
        self.log.close()


def known_week(server, realm):
    """Seconds of the last 7 days the server knows the realm's load for, once it has a history."""
    while True:
        try:
            document = json.loads(server.get("/tarnwick/history/us.json?realm=" + urllib.parse.quote(realm)))
            known = document["realms"][0]["summary"]["knownSeconds"]
            if known > 0:
                return known
        except urllib.error.HTTPError as error:
            if error.code != 404:
                raise
        time.sleep(min(0.5, remaining(0.5)))


def chromium(profile, *arguments):
    command = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-dev-shm-usage", "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
               *arguments]
    started = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True, timeout=remaining(60))
    print("chromium %s: %.1f s" % (arguments[0], time.monotonic() - started))
    console = [line for line in done.stderr.splitlines() if ":CONSOLE" in line]
    if console:
        fail("the console reported:\n" + "\n".join(console))
    return done


class Dom(html.parser.HTMLParser):
    """Counts what the test looks for in the DOM Chromium built."""

    def __init__(self):
        super().__init__()
        self.realm_rows = 0
        self.day_rows = 0
        self.strips = 0
        self.heat_cells = 0
        self.scripts = 0
        self.outside = []
        self.names = []
        self._in_row_link = False

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        classes = (attributes.get("class") or "").split()
        if tag == "tr" and "realm" in classes:
            self.realm_rows += 1
        if tag == "tr" and "day" in classes:
            self.day_rows += 1
        if tag == "svg" and "strip" in classes:
            self.strips += 1
        if tag == "rect" and "b" in classes:
            self.heat_cells += 1
        if tag == "script":
            self.scripts += 1
        for name in ("src", "href"):
            value = attributes.get(name) or ""
            if re.match(r"^[a-z]+:", value) or value.startswith("//"):
                self.outside.append(value)
        self._in_row_link = tag == "a" and (attributes.get("href") or "").startswith("realm?name=")

    def handle_data(self, data):
        if self._in_row_link:
            self.names.append(data)
            self._in_row_link = False


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    binary, output = sys.argv[1], sys.argv[2]
    if not shutil.which("chromium"):
        fail("chromium is not installed (scripts/setup installs it)")
    os.makedirs(output, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tw-history-browser-")
    data = os.path.join(work, "data")
    profile = os.path.join(work, "profile")
    try:
        server = Server(binary, data, os.path.join(output, "history-server.log"))
        try:
            started = time.monotonic()
            week = known_week(server, "Proudmoore")
            print("history ready after %.1f s" % (time.monotonic() - started))
            if week < 6 * 86400:
                fail("the demo's week is missing: %d seconds known" % week)
            region = json.loads(server.get("/tarnwick/history/us.json?days=1"))
            expected = [realm["name"] for realm in region["realms"]]

            page = chromium(profile, "--dump-dom", server.base + "/tarnwick/us/")
            dom = Dom()
            dom.feed(page.stdout)
            if dom.realm_rows != len(expected) or dom.realm_rows < 100:
                fail("%d realm rows for %d realms" % (dom.realm_rows, len(expected)))
            if dom.names != expected:
                fail("the rows do not name the realms in feed order")
            if dom.strips != dom.realm_rows:
                fail("%d strip charts for %d rows" % (dom.strips, dom.realm_rows))
            if dom.scripts or dom.outside:
                fail("scripts %d, outside resources %r" % (dom.scripts, dom.outside[:3]))

            realm = chromium(profile, "--dump-dom", server.base + "/tarnwick/us/realm?name=Proudmoore")
            dom = Dom()
            dom.feed(realm.stdout)
            if dom.day_rows < 90 or dom.strips != dom.day_rows or dom.heat_cells != 7 * 24:
                fail("realm page: %d day rows, %d strips, %d heat map cells" %
                     (dom.day_rows, dom.strips, dom.heat_cells))

            chromium(profile, "--hide-scrollbars", "--window-size=1100,1400",
                     "--screenshot=" + os.path.join(output, "history-region.png"), server.base + "/tarnwick/us/")
            chromium(profile, "--hide-scrollbars", "--window-size=420,1200", "--force-dark-mode",
                     "--blink-settings=preferredColorScheme=0",
                     "--screenshot=" + os.path.join(output, "history-realm-phone.png"),
                     server.base + "/tarnwick/us/realm?name=Antonidas")
            for shot in ("history-region.png", "history-realm-phone.png"):
                if os.path.getsize(os.path.join(output, shot)) < 10000:
                    fail(shot + " is nearly empty")
        finally:
            server.stop()

        # The same data folder after a restart: the week is still there.
        again = Server(binary, data, os.path.join(output, "history-server-2.log"))
        try:
            # The window moves on with the clock and the minutes around the restart may be
            # unknown; the week itself must still be there.
            after = known_week(again, "Proudmoore")
            if after < week - 300:
                fail("the history did not survive the restart: %d seconds known, %d before" % (after, week))
        finally:
            again.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("history pages fine; screenshots in " + output)


if __name__ == "__main__":
    main()
