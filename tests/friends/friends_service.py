#!/usr/bin/env python3
"""A stand-in friends service built on Python's own XML-RPC server, an implementation
independent of ours. It listens on 127.0.0.1 on a free port (or on the port given as its argument,
so a test can stop the service and bring it back where the client expects it), prints that port on
the first line of its output and serves until it is killed. Answers are canned; the four update methods echo
what they received, so a test can see the types as Python decoded them."""

import socketserver
import sys
import time
from xmlrpc.client import Fault
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer

ACCOUNTS = {"orvyn": "secret", "lonely": "secret"}

# Every call of a friends method, as [method, username, further parameters...]; the password is
# left out so a failing test never prints it.
CALLS = []
# Answers of friends.allStatus that a test has put in place of the canned ones, by user name.
SCRIPTED_FRIENDS = {}
# Characters uploaded with friends.updateCharacters, by user name; getCharacters answers them.
UPLOADED_CHARACTERS = {}
# Methods whose next call a test has made fail with a fault.
FAIL_NEXT = set()

FRIENDS = [
    {"id": "42", "name": "Brannoc", "status": 2, "currentChar": "Brannoc on Kaldun",
     "children": [{"name": "Brannoc on Kaldun"}, {"name": "Vey on Kaldun"}]},
    {"id": "7", "name": "Sefa", "status": "1", "currentChar": None, "children": []},
    {"id": "9", "name": "Tull", "status": "away", "currentChar": None, "children": []},
    {"id": "11", "name": "Idris", "status": "2", "currentChar": None, "children": []},
]

CHARACTERS = [
    {"name": "Orvyn", "server": "Kaldun", "level": 70},
    {"name": "Mira", "server": "Stormhold"},
]


class Handler(SimpleXMLRPCRequestHandler):
    # Served where tarnwick-server has it; any other path answers 404.
    rpc_paths = ("/tarnwick/xmlrpc.php",)


class Server(socketserver.ThreadingMixIn, SimpleXMLRPCServer):
    daemon_threads = True


def check(username, password):
    if ACCOUNTS.get(username) != password:
        raise Fault(2, "Wrong user name or password.")


def all_status(username, password):
    check(username, password)
    if username in SCRIPTED_FRIENDS:
        return SCRIPTED_FRIENDS[username]
    return [] if username == "lonely" else FRIENDS


def update_status(username, password, status, current_char):
    check(username, password)
    return {"status": status, "statusType": type(status).__name__, "currentChar": current_char}


def get_characters(username, password):
    check(username, password)
    return UPLOADED_CHARACTERS.get(username, CHARACTERS)


def search(username, password, search_string):
    check(username, password)
    if search_string == "slow":
        time.sleep(0.5)
        return [{"id": "5", "name": "Slow", "status": 0}]
    if search_string == "percent":
        raise Fault(4, "No match for %@ or %s%n, 100%d sure")
    return [{"id": "042", "name": "Brannoc", "status": "2", "currentChar": "Brannoc on Kaldun", "children": []}]


def update_friends(username, password, friends):
    check(username, password)
    return {"friends": friends, "types": [type(f).__name__ for f in friends]}


def create_user(username, password, email):
    if username in ACCOUNTS:
        raise Fault(5, "The user name %s is already taken." % username)
    ACCOUNTS[username] = password
    # Services written in PHP and the like answer a procedure without a result with <nil/>.
    return None


def update_characters(username, password, characters):
    check(username, password)
    UPLOADED_CHARACTERS[username] = characters
    return characters


def set_current_character(username, password, current_character):
    check(username, password)
    return current_character


def recorded(method, function):
    def call(username, password, *rest):
        CALLS.append([method, username, *rest])
        if method in FAIL_NEXT:
            FAIL_NEXT.discard(method)
            raise Fault(6, "The service could not answer %s." % method)
        return function(username, password, *rest)
    return call


def set_friends(username, friends, fail_first=False):
    """Puts friends in place of the canned answer; with fail_first, the next allStatus before it fails."""
    SCRIPTED_FRIENDS[username] = friends
    if fail_first:
        FAIL_NEXT.add("friends.allStatus")
    return True


def calls():
    return CALLS


def fail_next(method):
    FAIL_NEXT.add(method)
    return True


def echo(*values):
    return list(values)


def code_points(text):
    return [ord(c) for c in text]


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = Server(("127.0.0.1", port), requestHandler=Handler, allow_none=True, logRequests=False)
    for name, function in [
        ("friends.allStatus", all_status),
        ("friends.updateStatus", update_status),
        ("friends.getCharacters", get_characters),
        ("friends.search", search),
        ("friends.updateFriends", update_friends),
        ("friends.createUser", create_user),
        ("friends.updateCharacters", update_characters),
        ("friends.setCurrentCharacter", set_current_character),
        ("test.echo", echo),
        ("test.codePoints", code_points),
        ("test.setFriends", set_friends),
        ("test.calls", calls),
        ("test.failNext", fail_next),
    ]:
        server.register_function(recorded(name, function) if name.startswith("friends.") else function, name)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
