#!/usr/bin/env python3
"""A stand-in for the Battle.net token endpoint and connected-realm search on 127.0.0.1, for
trying `tarnwick-server --source api` and measuring it without the real API.

    bench/live/fake_battlenet.py PORT [DIR | --sized]

Serves POST /token (any client) and GET /data/wow/search/connected-realm?namespace=dynamic-R&_page=N
from DIR/connected-realm-R-pageN.json (default DIR: tests/data/battlenet), or with --sized three
generated pages per region the size of a real one (250 connected realms, about 500 realms, every
name in eleven locales)."""

import json
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

SIZED = len(sys.argv) > 2 and sys.argv[2] == "--sized"
DATA = sys.argv[2] if len(sys.argv) > 2 and not SIZED else os.path.join(os.path.dirname(__file__), "../../tests/data/battlenet")
LOCALES = ["en_US", "es_MX", "pt_BR", "de_DE", "en_GB", "es_ES", "fr_FR", "it_IT", "ru_RU", "ko_KR", "zh_TW"]
ZONES = ["America/Los_Angeles", "America/Denver", "America/Chicago", "America/New_York"]
POPULATIONS = ["LOW", "MEDIUM", "HIGH", "FULL", "LOCKED", "RECOMMENDED"]


def sized_page(page):
    results = []
    for i in range(100 if page < 3 else 50):
        cid = page * 1000 + i
        realms = [{"id": cid * 10 + r, "name": {l: f"Realm {cid}-{r}" for l in LOCALES}, "slug": f"realm-{cid}-{r}",
                   "category": {l: "United States" for l in LOCALES}, "timezone": ZONES[(cid + r) % 4],
                   "locale": "enUS", "is_tournament": False,
                   "type": {"type": "PVP", "name": {l: "PvP" for l in LOCALES}}} for r in range(i % 3 + 1)]
        results.append({"data": {"id": cid, "has_queue": i % 17 == 0, "status": {"type": "UP"},
                                 "population": {"type": POPULATIONS[i % 6]}, "realms": realms}})
    return json.dumps({"page": page, "pageSize": len(results), "maxPageSize": 100, "pageCount": 3,
                       "results": results}).encode()


PAGES = {page: sized_page(page) for page in (1, 2, 3)} if SIZED else {}


class Handler(BaseHTTPRequestHandler):
    def answer(self, status, body):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if urlparse(self.path).path != "/token":
            return self.answer(404, {"code": 404})
        self.answer(200, {"access_token": "fake-token", "token_type": "bearer", "expires_in": 86399})

    def do_GET(self):
        url = urlparse(self.path)
        query = parse_qs(url.query)
        region = query.get("namespace", [""])[0].removeprefix("dynamic-")
        page = query.get("_page", ["1"])[0]
        if SIZED and url.path == "/data/wow/search/connected-realm" and page.isdigit() and int(page) in PAGES:
            return self.answer(200, PAGES[int(page)])
        path = os.path.join(DATA, f"connected-realm-{region}-page{page}.json")
        if url.path != "/data/wow/search/connected-realm" or not region.isalpha() or not page.isdigit() \
                or not os.path.isfile(path):
            return self.answer(404, {"code": 404})
        with open(path, "rb") as file:
            self.answer(200, file.read())

    def log_message(self, *args):
        pass


ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
