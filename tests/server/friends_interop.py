"""Drives tarnwick-server's friends service with Python's own XML-RPC client.

Usage: friends_interop.py PORT. Exits 0 when every check holds, else prints the first failure.
"""
import sys
import xmlrpc.client


def expect_fault(call, code, text=None):
    try:
        call()
    except xmlrpc.client.Fault as fault:
        assert fault.faultCode == code, (fault.faultCode, fault.faultString)
        assert text is None or fault.faultString == text, fault.faultString
        return
    raise AssertionError("no fault")


def main():
    url = f"http://127.0.0.1:{int(sys.argv[1])}/tarnwick/xmlrpc.php"
    service = xmlrpc.client.ServerProxy(url, allow_none=True)
    friends = service.friends

    assert friends.createUser("Orvyn", "pw-orvyn", "orvyn@example.org") is not None
    assert friends.createUser("tilda", "pw-tilda", "") is not None
    expect_fault(lambda: friends.createUser("ORVYN", "another-pw", ""), 2, "The user name ORVYN is taken.")
    expect_fault(lambda: friends.allStatus("Orvyn", "wrong"), 1, "Wrong user name or password.")
    expect_fault(lambda: friends.allStatus("Orvyn"), -32602)
    expect_fault(lambda: friends.updateStatus("Orvyn", "pw-orvyn", "2", " "), -32602)
    expect_fault(lambda: friends.updateFriends("Orvyn", "pw-orvyn", ["x"]), -32602)
    expect_fault(lambda: friends.noSuchMethod("Orvyn", "pw-orvyn"), -32601)

    assert friends.allStatus("Orvyn", "pw-orvyn") == []
    found = friends.search("Orvyn", "pw-orvyn", "TIL")
    assert len(found) == 1 and found[0]["name"] == "tilda", found
    assert "email" not in found[0] and isinstance(found[0]["id"], str), found
    tilda_id = int(found[0]["id"])
    orvyn_id = int(friends.search("tilda", "pw-tilda", "orv")[0]["id"])

    characters = [{"name": "Tilda", "server": "Aegwynn", "level": 60}, {"name": "Brom", "server": "Kaldun"}]
    friends.updateCharacters("tilda", "pw-tilda", characters)
    assert friends.getCharacters("tilda", "pw-tilda") == characters
    friends.updateStatus("tilda", "pw-tilda", 2, " ")
    friends.setCurrentCharacter("tilda", "pw-tilda", "Tilda on Aegwynn")

    friends.updateFriends("Orvyn", "pw-orvyn", [tilda_id])
    [entry] = friends.allStatus("Orvyn", "pw-orvyn")
    assert entry == {"id": str(tilda_id), "name": "tilda", "status": 0, "currentChar": None,
                     "children": []}, entry

    friends.updateFriends("tilda", "pw-tilda", [orvyn_id])
    [entry] = friends.allStatus("Orvyn", "pw-orvyn")
    assert entry["status"] == 2 and entry["currentChar"] == "Tilda on Aegwynn", entry
    assert entry["children"] == [{"name": "Tilda on Aegwynn"}, {"name": "Brom on Kaldun"}], entry
    [entry] = friends.search("Orvyn", "pw-orvyn", "tilda")
    assert entry["status"] == 2 and entry["currentChar"] == "Tilda on Aegwynn", entry


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # any failure is reported, with what was seen
        print(f"FAILED: {error!r}")
        sys.exit(1)
    print("all checks passed")
