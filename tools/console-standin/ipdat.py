#!/usr/bin/python3
"""Writes records 1 to 6 of a settings file ip.dat for a given console.

    ipdat.py PATH ADDRESS USER [RECORD6]

Records 1-4 are the octets of ADDRESS as text, 5 the user name, 6 RECORD6
(default empty: the password then comes from the keyring). Each record is
128 bytes: a 2-byte little-endian length, the text, zero filler. Whatever
follows record 6 in an existing file (the chosen skin) is kept.
"""

import struct
import sys


def records(address, user, record6=""):
    texts = address.split(".")
    if len(texts) != 4:
        raise ValueError("not a dotted address: %s" % address)
    out = b""
    for text in texts + [user, record6]:
        data = text.encode("cp1252")
        if len(data) > 126:
            raise ValueError("longer than 126 bytes: %r" % text)
        out += struct.pack("<H", len(data)) + data + bytes(126 - len(data))
    return out


def main(argv):
    if len(argv) not in (3, 4):
        sys.exit(__doc__.strip())
    path, address, user = argv[:3]
    head = records(address, user, argv[3] if len(argv) == 4 else "")
    try:
        with open(path, "rb") as f:
            rest = f.read()[len(head):]
    except FileNotFoundError:
        rest = b""
    with open(path, "wb") as f:
        f.write(head + rest)


if __name__ == "__main__":
    main(sys.argv[1:])
