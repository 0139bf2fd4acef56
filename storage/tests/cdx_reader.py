#!/usr/bin/env python3
"""Independent reader of the program's index files (a compact compound index
holding one tag), written from the published byte layout only.

Usage: cdx_reader.py FILE
Prints the tag name, the key and FOR expressions, then one line per key in
tree order: record number, a tab, the key without its trailing blanks.
Exits with 1 and a message on a file it cannot read.
"""
import struct
import sys

PAGE = 512


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def be32(b, o):
    return struct.unpack_from(">I", b, o)[0]


def header(data, off):
    h = data[off:off + 1024]
    if len(h) != 1024:
        raise ValueError("header outside the file")
    pool = h[512:]
    key, _, rest = pool.partition(b"\0")
    cond, _, _ = rest.partition(b"\0")
    return {"root": u32(h, 0), "keylen": u16(h, 12), "options": h[14],
            "key": key.decode("latin-1"), "for": cond.decode("latin-1")}


def leaf_keys(page, keylen):
    count = u16(page, 2)
    rec_mask, dup_mask, trail_mask = u32(page, 14), page[18], page[19]
    rbits, dbits, size = page[20], page[21], page[23]
    prev = b" " * keylen
    end = PAGE
    out = []
    for i in range(count):
        v = int.from_bytes(page[24 + i * size:24 + (i + 1) * size], "little")
        rec = v & rec_mask
        dup = (v >> rbits) & dup_mask
        trail = (v >> (rbits + dbits)) & trail_mask
        n = keylen - dup - trail
        if n < 0:
            raise ValueError("bad duplicate/trailing counts")
        end -= n
        key = prev[:dup] + page[end:end + n] + b" " * trail
        out.append((key, rec))
        prev = key
    if end - (24 + count * size) != u16(page, 12):
        raise ValueError("free space field disagrees")
    return out


def walk(data, off, keylen, depth=0):
    if depth > 40 or off % PAGE or off + PAGE > len(data):
        raise ValueError("bad page pointer %d" % off)
    page = data[off:off + PAGE]
    attr, count = u16(page, 0), u16(page, 2)
    if attr & 2:
        yield from leaf_keys(page, keylen)
        return
    for i in range(count):
        e = 12 + i * (keylen + 8)
        yield from walk(data, be32(page, e + keylen + 4), keylen, depth + 1)


def main():
    data = open(sys.argv[1], "rb").read()
    directory = header(data, 0)
    tags = list(walk(data, directory["root"], directory["keylen"]))
    if len(tags) != 1:
        raise ValueError("expected one tag, found %d" % len(tags))
    name, tag_off = tags[0]
    tag = header(data, tag_off)
    out = sys.stdout
    out.write("tag %s\nkey %s\nfor %s\n" % (name.decode("latin-1").rstrip(), tag["key"], tag["for"]))
    for key, rec in walk(data, tag["root"], tag["keylen"]):
        out.write("%d\t%s\n" % (rec, key.decode("latin-1").rstrip(" ")))


if __name__ == "__main__":
    try:
        main()
    except (ValueError, OSError, struct.error) as e:
        sys.stderr.write("cdx_reader: %s\n" % e)
        sys.exit(1)
