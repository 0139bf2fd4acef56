#!/usr/bin/env python3
"""Independent reader and writer of table files (DBF) and their FPT-layout
memo files, written from the published byte layout only, to check that the
engine's files are read by another program and that it reads another
writer's files.

Usage:
  dbf_tool.py read TABLE.DBF
      Prints, as UTF-8 lines with tab-separated columns:
        table    version <hex byte>    records <header count>
        field    NAME  TYPE  LENGTH  DECIMALS          (one per field)
        memo     FILE  blocksize <n>  nextfree <n>     (when there are memo fields)
        record   RECNO  live|deleted  VALUE...         (one per record)
      Values: C without trailing blanks, N without its padding blanks, D as
      yyyymmdd (empty when blank), L as T, F or ? (blank counts as ?), M the
      memo text. Text is decoded from Windows-1252; a backslash, tab, CR and
      LF print as \\ \\t \\r \\n, a byte Windows-1252 leaves undefined as \\xNN.
      Exits 1 with a message on a file it cannot read.
  dbf_tool.py write TABLE.DBF
      Writes a small table from a fixed content the way another (FoxPro 2.x
      style) writer lays it out, with its memo file beside it as .DBT.
"""
import os
import re
import struct
import sys

TYPES = "CNDLM"
FIXED_LENGTH = {"D": 8, "L": 1, "M": 10}


class Damaged(Exception):
    pass


def show(raw):
    out = []
    for b in raw:
        c = bytes([b])
        if c == b"\\":
            out.append("\\\\")
        elif c == b"\t":
            out.append("\\t")
        elif c == b"\r":
            out.append("\\r")
        elif c == b"\n":
            out.append("\\n")
        else:
            try:
                out.append(c.decode("cp1252"))
            except UnicodeDecodeError:
                out.append("\\x%02x" % b)
    return "".join(out)


def memo_path_beside(table_path):
    folder = os.path.dirname(table_path) or "."
    stem = os.path.splitext(os.path.basename(table_path))[0].lower()
    found = {}
    for name in os.listdir(folder):
        base, ext = os.path.splitext(name)
        if base.lower() == stem and ext.lower() in (".dbt", ".fpt"):
            found.setdefault(ext.lower(), os.path.join(folder, name))
    # The program's own name first; .FPT is what other writers use.
    return found.get(".dbt") or found.get(".fpt")


class MemoFile:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = f.read()
        if len(self.data) < 512:
            raise Damaged("%s: shorter than the 512-byte memo header" % path)
        self.next_free = struct.unpack_from(">I", self.data, 0)[0]
        self.block_size = struct.unpack_from(">H", self.data, 6)[0]
        if self.block_size == 0:
            raise Damaged("%s: block size 0" % path)

    def read(self, block):
        size = self.block_size
        start = block * size
        if start < 512:
            raise Damaged("%s: memo block %d lies inside the header" % (self.path, block))
        if start + 8 > len(self.data):
            raise Damaged("%s: memo block %d beyond the end of the file" % (self.path, block))
        kind, length = struct.unpack_from(">II", self.data, start)
        if kind != 1:
            raise Damaged("%s: memo block %d has type %d, not text" % (self.path, block, kind))
        end = start + 8 + length
        if end > len(self.data):
            raise Damaged("%s: memo at block %d runs past the end of the file" % (self.path, block))
        # Allocated memo data ends before the next free block.
        if end > self.next_free * size:
            raise Damaged("%s: memo at block %d runs past the next free block %d"
                          % (self.path, block, self.next_free))
        return self.data[start + 8:end]


def parse_fields(data, header_length):
    fields = []
    pos = 32
    while pos < header_length and data[pos] != 0x0D:
        if pos + 32 > header_length:
            raise Damaged("field descriptor %d runs past the header length" % (len(fields) + 1))
        d = data[pos:pos + 32]
        if d[10] != 0:
            raise Damaged("field %d: name not NUL-terminated" % (len(fields) + 1))
        name = d[:11].split(b"\0", 1)[0].decode("ascii", "replace")
        if not re.fullmatch(r"[A-Z][A-Z0-9_]{0,9}", name):
            raise Damaged("field %d: bad name %r" % (len(fields) + 1, name))
        ftype = chr(d[11])
        if ftype not in TYPES:
            raise Damaged("field %s: unsupported type %r" % (name, ftype))
        if ftype == "C":
            length, decimals = d[16] + 256 * d[17], 0
        else:
            length, decimals = d[16], d[17]
        if length == 0:
            raise Damaged("field %s: length 0" % name)
        if ftype in FIXED_LENGTH and (length != FIXED_LENGTH[ftype] or decimals != 0):
            raise Damaged("field %s: type %s with length %d, decimals %d" % (name, ftype, length, decimals))
        if ftype == "N" and (length > 20 or (decimals and decimals + 2 > length)):
            raise Damaged("field %s: N %d,%d" % (name, length, decimals))
        fields.append((name, ftype, length, decimals))
        pos += 32
    if pos >= header_length:
        raise Damaged("no 0x0D terminator before the header length %d" % header_length)
    if not fields:
        raise Damaged("no fields")
    return fields


def value(field, raw, memo):
    name, ftype, length, decimals = field
    blank = raw == b" " * length
    if ftype == "C":
        return show(raw.rstrip(b" "))
    if ftype == "N":
        if blank:
            return ""
        pattern = rb" *-?[0-9]+" + (rb"\.[0-9]{%d}" % decimals if decimals else b"")
        if not re.fullmatch(pattern, raw):
            raise Damaged("field %s: %r is not an N %d,%d value" % (name, raw, length, decimals))
        return raw.lstrip(b" ").decode("ascii")
    if ftype == "D":
        if blank:
            return ""
        if not re.fullmatch(rb"[0-9]{8}", raw):
            raise Damaged("field %s: %r is not a date" % (name, raw))
        return raw.decode("ascii")
    if ftype == "L":
        if raw in b"TtYy":
            return "T"
        if raw in b"FfNn":
            return "F"
        if raw in b" ?":
            return "?"
        raise Damaged("field %s: %r is not a logical value" % (name, raw))
    # M: the first block as right-aligned digits; blanks or 0 mean no memo.
    if not re.fullmatch(rb" *[0-9]*", raw):
        raise Damaged("field %s: %r is not a memo block number" % (name, raw))
    block = int(raw) if not blank else 0
    if block == 0:
        return ""
    return show(memo.read(block))


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 32:
        raise Damaged("shorter than the 32-byte header")
    version = data[0]
    count, header_length, record_length = struct.unpack_from("<IHH", data, 4)
    if header_length < 32 + 32 + 1 or header_length > len(data):
        raise Damaged("header length %d for a file of %d bytes" % (header_length, len(data)))
    fields = parse_fields(data, header_length)
    if 1 + sum(f[2] for f in fields) != record_length:
        raise Damaged("record length %d, fields add up to %d"
                      % (record_length, 1 + sum(f[2] for f in fields)))
    held = (len(data) - header_length) // record_length
    if count > held:
        raise Damaged("header claims %d records, the file holds %d" % (count, held))

    memo = None
    if any(f[1] == "M" for f in fields):
        # The version byte, not the file name, says the memo layout.
        if version not in (0xF5, 0x30):
            raise Damaged("memo fields with version byte 0x%02x (no FPT memo file)" % version)
        memo_path = memo_path_beside(path)
        if memo_path is None:
            raise Damaged("memo fields but no .DBT/.FPT memo file beside the table")
        memo = MemoFile(memo_path)

    out = ["table\tversion %02x\trecords %d" % (version, count)]
    for name, ftype, length, decimals in fields:
        out.append("field\t%s\t%s\t%d\t%d" % (name, ftype, length, decimals))
    if memo:
        out.append("memo\t%s\tblocksize %d\tnextfree %d"
                   % (os.path.basename(memo.path), memo.block_size, memo.next_free))
    for r in range(held):
        rec = data[header_length + r * record_length:header_length + (r + 1) * record_length]
        if rec[0] == 0x20:
            state = "live"
        elif rec[0] == 0x2A:
            state = "deleted"
        else:
            raise Damaged("record %d: deletion flag 0x%02x" % (r + 1, rec[0]))
        values = []
        pos = 1
        for field in fields:
            values.append(value(field, rec[pos:pos + field[2]], memo))
            pos += field[2]
        out.append("\t".join(["record", str(r + 1), state] + values))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


# --- write ------------------------------------------------------------------

# Another writer's choices, each one the format allows: 32-byte memo blocks,
# a memo file with only its 512-byte header before the first memo, the header
# ended by 0x0D alone, field offsets stored in the descriptors, the "has memo"
# table flag, block numbers with leading zeros, and lower-case logicals.
BLOCK_SIZE = 32
FIELDS = [("CLIENTE", "C", 30, 0), ("IMPORTO", "N", 10, 2), ("APERTA", "D", 8, 0),
          ("CHIUSA", "L", 1, 0), ("NOTE", "M", 10, 0)]
LONG_MEMO = ("Udienza del 12 marzo: il giudice rinvia perché manca la perizia.\r\n"
             "Società convenuta contumace; spese € 1.250,00.\r\n"
             "Prossima udienza da fissare.")
# (deleted, CLIENTE, IMPORTO, APERTA, CHIUSA, NOTE text, NOTE as leading zeros)
RECORDS = [
    (False, "Società Rossi & C.", 123.45, "20240517", b"T", "Prima nota", False),
    (True, "Bianchi perché", -0.5, "20231231", b"F", LONG_MEMO, False),
    (False, "", None, "", b" ", "", False),
    (False, "Verdi Caffè", 1234567.89, "19991231", b"y", "Tab\there \\ end", True),
    (False, "Neri", 0.0, "20000229", b"n", None, False),  # None: field "0000000000"
]


def write(path):
    memo = bytearray(512)
    next_free = 512 // BLOCK_SIZE

    def store(text):
        nonlocal next_free
        raw = text.encode("cp1252")
        block = next_free
        body = struct.pack(">II", 1, len(raw)) + raw
        body += b"\0" * (-len(body) % BLOCK_SIZE)
        memo[block * BLOCK_SIZE:] = body
        next_free += len(body) // BLOCK_SIZE
        return block

    records = []
    for deleted, cliente, importo, aperta, chiusa, note, zeros in RECORDS:
        rec = bytearray(b"*" if deleted else b" ")
        rec += cliente.encode("cp1252").ljust(30, b" ")
        rec += (b" " * 10) if importo is None else ("%10.2f" % importo).encode("ascii")
        rec += aperta.encode("ascii").ljust(8, b" ")
        rec += chiusa
        if note is None:
            rec += b"0" * 10
        elif note == "":
            rec += b" " * 10
        else:
            block = store(note)
            rec += (("%010d" if zeros else "%10d") % block).encode("ascii")
        records.append(bytes(rec))
    struct.pack_into(">I", memo, 0, next_free)
    struct.pack_into(">H", memo, 6, BLOCK_SIZE)

    record_length = 1 + sum(f[2] for f in FIELDS)
    header_length = 32 * (len(FIELDS) + 1) + 1
    head = bytearray(32)
    head[0] = 0xF5
    head[1:4] = bytes([124, 5, 17])
    struct.pack_into("<IHH", head, 4, len(records), header_length, record_length)
    head[28] = 0x02
    offset = 1
    for name, ftype, length, decimals in FIELDS:
        d = bytearray(32)
        d[0:len(name)] = name.encode("ascii")
        d[11] = ord(ftype)
        struct.pack_into("<I", d, 12, offset)
        d[16] = length
        d[17] = decimals
        head += d
        offset += length
    head += b"\x0d"
    assert len(head) == header_length

    with open(path, "wb") as f:
        f.write(bytes(head) + b"".join(records) + b"\x1a")
    with open(os.path.splitext(path)[0] + ".DBT", "wb") as f:
        f.write(bytes(memo))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("read", "write"):
        sys.stderr.write("usage: dbf_tool.py read|write TABLE.DBF\n")
        sys.exit(2)
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        write(sys.argv[2])


if __name__ == "__main__":
    try:
        main()
    except (Damaged, OSError, struct.error) as e:
        sys.stderr.write("dbf_tool: %s: %s\n" % (sys.argv[2], e))
        sys.exit(1)
