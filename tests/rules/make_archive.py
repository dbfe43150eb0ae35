#!/usr/bin/env python3
"""Writes keyed archives the way another keyed archiver lays them out, for the readers' tests.

usage: make_archive.py NAME binary|xml   (the archive goes to standard output)
"""
import plistlib
import sys
from plistlib import UID

ARRAY = {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]}
PLAIN_ARRAY = {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]}
RULE = {"$classname": "TWRules", "$classes": ["TWRules", "NSObject"]}
MSTRING = {"$classname": "NSMutableString", "$classes": ["NSMutableString", "NSString", "NSObject"]}


def archive(objects, root=1):
    return {"$archiver": "NSKeyedArchiver", "$version": 100000,
            "$top": {"root": UID(root)}, "$objects": objects}


FIXTURES = {
    # Three rules: a plain one, a script rule whose server name is an NSMutableString object,
    # and one archived without its script key (older writers left nil keys out).
    "rules": archive([
        "$null",
        {"NS.objects": [UID(3), UID(6), UID(10)], "$class": UID(2)},
        ARRAY,
        {"$class": UID(5), "customServerName": UID(4), "customReason": 0,
         "customAction": 4, "customPathToScript": UID(0)},
        "Argent Dawn",
        RULE,
        {"$class": UID(5), "customServerName": UID(7), "customReason": 8,
         "customAction": 2, "customPathToScript": UID(9)},
        {"NS.string": "Kil'jaeden", "$class": UID(8)},
        MSTRING,
        "file:///home/user/alert%20me.sh",
        {"$class": UID(5), "customServerName": UID(11), "customReason": 7, "customAction": 0},
        "Stormrage",
    ]),
    "empty": archive(["$null", {"NS.objects": [], "$class": UID(2)}, PLAIN_ARRAY]),
    # Integers missing altogether read as 0.
    "bare_rule": archive([
        "$null",
        {"NS.objects": [UID(3)], "$class": UID(2)},
        ARRAY,
        {"$class": UID(4), "customServerName": UID(5)},
        RULE,
        "Aegwynn",
    ]),
    # The root is a single rule, not a list.
    "not_a_list": archive([
        "$null",
        {"$class": UID(2), "customServerName": UID(3), "customReason": 0, "customAction": 0},
        RULE,
        "Aegwynn",
    ]),
    # A list holding something other than rules.
    "foreign_element": archive([
        "$null",
        {"NS.objects": [UID(3)], "$class": UID(2)},
        ARRAY,
        "just a string",
    ]),
}


def xml_form(value):
    # plistlib writes UIDs only in binary lists; XML lists carry them as {"CF$UID": n}.
    if isinstance(value, UID):
        return {"CF$UID": value.data}
    if isinstance(value, dict):
        return {k: xml_form(v) for k, v in value.items()}
    if isinstance(value, list):
        return [xml_form(v) for v in value]
    return value


def main():
    name, fmt = sys.argv[1], sys.argv[2]
    value = FIXTURES[name]
    if fmt == "xml":
        data = plistlib.dumps(xml_form(value), fmt=plistlib.FMT_XML)
    else:
        data = plistlib.dumps(value, fmt=plistlib.FMT_BINARY)
    sys.stdout.buffer.write(data)


if __name__ == "__main__":
    main()
