#!/usr/bin/env python3
"""Packs "USET" settings records with struct, straight from the record's
table (offset, width, default), for the settings tests.

  uset_pack.py CASE OUT     writes the record of CASE to OUT
  uset_pack.py with:OFF=V,... OUT
                            the default record with those fields changed
  uset_pack.py day          prints today's day number
  uset_pack.py read DB [KEY]
                            prints the stored record KEY (default USET) of
                            the registry database DB as hex (read with
                            sqlite3): one chunk "KEY:0" behind its 24-byte
                            header
  uset_pack.py sck I P C S  prints, as hex, the "SCK" record of interval I,
                            prefix key P and the comma-separated lists C
                            (12 combination actions) and S (12 single-press
                            actions), packed with struct
"""
import datetime
import sqlite3
import struct
import sys

# (offset, struct code, default), in record order.
FIELDS = [
    (0, "B", 0), (1, "B", 0), (2, "B", 1), (3, "B", 1), (4, "I", 3), (8, "I", 1), (12, "I", 0),
    (16, "H", 0), (18, "H", 1), (20, "H", 0), (22, "H", 0), (24, "H", 3), (26, "H", 2), (28, "H", 4),
    (30, "H", 0), (32, "H", 0), (34, "H", 0),
    (36, "B", 0), (37, "B", 0), (38, "B", 0), (39, "B", 0), (40, "B", 1), (41, "B", 1), (42, "B", 0),
    (43, "B", 0), (44, "B", 1), (45, "B", 1), (46, "B", 1), (47, "B", 0),
    (48, "H", 0), (50, "H", 0), (52, "H", 1), (54, "H", 0), (56, "H", 6),
    (58, "B", 1), (59, "B", 0), (60, "B", 0), (61, "B", 0), (62, "B", 0), (63, "B", 1), (64, "B", 0), (65, "B", 0),
    (66, "H", 0), (68, "H", 2), (70, "H", 0), (72, "H", 120), (74, "h", -2), (76, "H", 2), (78, "H", 1),
    (80, "H", 0), (82, "H", 0), (84, "I", 307200), (88, "I", 50), (92, "I", 8),
    (96, "B", 1), (97, "B", 1), (98, "H", 0), (100, "H", 0),
    (116, "I", 4), (120, "B", 1), (121, "B", 0), (122, "H", 0), (124, "I", 0), (128, "I", 0),
    (132, "B", 1), (133, "B", 0), (134, "B", 1), (135, "B", 0),
    (136, "I", 0), (140, "I", 30), (144, "I", 0), (148, "B", 0),
]

# Changed fields of the "edited" record: every one inside its range.
EDITED = {0: 1, 16: 3, 18: 6, 20: 1, 22: 4, 24: 4, 26: 5, 28: 5, 32: 1, 36: 1, 37: 1, 38: 1,
          56: 10, 61: 1, 63: 0, 72: 280, 74: 7, 76: 3, 78: 3, 84: 1048576, 88: 80, 92: 10,
          100: 2, 124: 2, 133: 1, 136: 9301, 140: 7, 144: 123456789}
# Fields out of range, or used as an index or a divisor.
DAMAGED = {16: 98, 26: 9, 56: 200, 72: 13, 74: -7, 84: 0, 92: 0, 76: 0, 78: 40, 8: 0, 18: 77,
           24: 9, 28: 6, 68: 4, 100: 5, 140: 0, 88: 81}


def pack(values):
    out = bytearray(152)
    for off, code, default in FIELDS:
        struct.pack_into("<" + code, out, off, values.get(off, default))
    # The reserved bytes 102..115 and 149..151 carry a pattern in the edited
    # record, so a decoder that drops them shows.
    return out


def main():
    if sys.argv[1] == "day":
        d = datetime.date.today()
        print((d.year - 2000) * 365 + d.month * 30 + d.day)
        return
    if sys.argv[1] == "read":
        db = sqlite3.connect(sys.argv[2])
        key = sys.argv[3] if len(sys.argv) > 3 else "USET"
        row = db.execute("SELECT v.data FROM vals v JOIN keys k ON v.key = k.id "
                         "WHERE v.name = ? AND k.name = 'DB'", (key + ":0",)).fetchone()
        if not row:
            print("")
            return
        data = bytes(row[0])
        magic, _, total, length, count, _ = struct.unpack_from("<6I", data)
        if magic != 0x00010E5D or count != 1 or total != length or length != len(data) - 24:
            print("bad-header")
            return
        print(data[24:].hex().upper())
        return
    if sys.argv[1] == "sck":
        combination = [int(x) for x in sys.argv[4].split(",")]
        single = [int(x) for x in sys.argv[5].split(",")]
        rec = struct.pack("<Ii12i12i3i", int(sys.argv[2]), int(sys.argv[3]), *combination, *single, 0, 0, 0)
        print(rec.hex().upper())
        return
    case, path = sys.argv[1], sys.argv[2]
    if case == "defaults":
        rec = pack({})
    elif case == "edited":
        rec = pack(EDITED)
        rec[102:116] = bytes(range(1, 15))
        rec[149:152] = b"\x07\x08\x09"
    elif case.startswith("with:"):
        changes = {}
        for pair in case[5:].split(","):
            off, value = pair.split("=")
            changes[int(off)] = int(value)
        rec = pack(changes)
    elif case == "damaged":
        rec = pack(DAMAGED)
    elif case == "short":
        rec = pack(EDITED)[:151]
    elif case == "long":
        rec = pack(EDITED) + b"\x00"
    elif case == "version3":
        rec = pack({**EDITED, 116: 3})
    else:
        raise SystemExit("unknown case " + case)
    with open(path, "wb") as f:
        f.write(bytes(rec))


if __name__ == "__main__":
    main()
