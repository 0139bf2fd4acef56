#!/usr/bin/python3
"""Every single-byte change of PRATICHE.DBF's header and field descriptors,
a few values per byte, followed by `torvdb check` and `torvdb maintain`:
every record must afterwards still be in the table or in a kept copy of it
(PRATICHE.DBF.yyyymmdd-hhmmss beside PRATICHE.DBT.yyyymmdd-hhmmss), with the
same bytes apart from its memo pointer and the same memo text.

Usage: mutation_sweep.py TORVDB
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

TORVDB = sys.argv[1]
KEPT = re.compile(r"^PRATICHE\.DBF\.(\d{8}-\d{6}(?:-\d+)?)$")


def run(*args):
    return subprocess.run([TORVDB, *args], capture_output=True)


def fields_of(dbf):
    out, pos, offset = [], 32, 1
    while dbf[pos] != 0x0D:
        name = dbf[pos:pos + 11].split(b"\0")[0].decode("latin-1")
        length = dbf[pos + 16]
        out.append((name, chr(dbf[pos + 11]), offset, length))
        offset += length
        pos += 32
    return out


def memo_text(dbt, pointer):
    if dbt is None or not pointer.strip():
        return b""
    try:
        block = int(pointer)
        size = struct.unpack_from(">H", dbt, 6)[0]
        kind, length = struct.unpack_from(">II", dbt, block * size)
        return dbt[block * size + 8:block * size + 8 + length]
    except (ValueError, struct.error, ZeroDivisionError):
        return None


def records(dbf, dbt, starts, reclen, memo):
    """(bytes without the memo pointer, memo text) of every record, read at
    each possible start of the records."""
    found = set()
    for start in starts:
        for at in range(start, len(dbf) - reclen + 1, reclen):
            rec = dbf[at:at + reclen]
            mo, ml = memo
            found.add((rec[:mo] + rec[mo + ml:], memo_text(dbt, rec[mo:mo + ml])))
    return found


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def write_folder(folder, files):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


# On a memory file system when there is one: a maintenance syncs every file.
base = "/dev/shm" if os.path.isdir("/dev/shm") else None
failures = []
started = time.time()
with tempfile.TemporaryDirectory(dir=base) as d:
    golden_dir = os.path.join(d, "golden")
    work = os.path.join(d, "work")
    os.mkdir(golden_dir)
    os.mkdir(work)
    assert run("check", golden_dir).returncode == 0
    dbf_path = os.path.join(golden_dir, "PRATICHE.DBF")
    for i in range(1, 7):
        r = run("append", dbf_path, os.path.join(golden_dir, "PRACLI.NTX"), os.path.join(golden_dir, "PRACOD.NTX"),
                "CODICE=%10d" % i, "CLIENTE=CLIENTE %d" % i, "APERTA_IL=2024010%d" % i,
                "NOTE=nota della pratica %d\r\nseconda riga" % i)
        assert r.returncode == 0, r.stderr
    golden = {n: read(os.path.join(golden_dir, n)) for n in os.listdir(golden_dir)}
    dbf = golden["PRATICHE.DBF"]
    header_len, reclen = struct.unpack_from("<HH", dbf, 8)
    fields = fields_of(dbf)
    memo = next((o, l) for n, t, o, l in fields if t == "M")
    expected = records(dbf, golden["PRATICHE.DBT"], [header_len], reclen, memo)
    assert len(expected) == 6
    descriptors_end = 32 + 32 * len(fields) + 2

    def reserved(at):
        # Bytes the format keeps zero: the header's tail, the descriptors'
        # offset and padding bytes.
        if at < 32:
            return at >= 12
        return at < descriptors_end - 2 and (at - 32) % 32 in set(range(12, 16)) | set(range(18, 32))

    mutations = 0
    for at in range(descriptors_end):
        old = dbf[at]
        values = [0xFF, ord("A")] if reserved(at) else [0x00, 0xFF, (old + 1) % 256, (old - 1) % 256, ord("A")]
        for value in dict.fromkeys(v for v in values if v != old):
            mutations += 1
            files = dict(golden)
            files["PRATICHE.DBF"] = dbf[:at] + bytes([value]) + dbf[at + 1:]
            write_folder(work, files)
            run("check", work)
            run("maintain", work)
            # Where the records may be: the table, and every kept copy.
            found = set()
            names = os.listdir(work)
            candidates = [("PRATICHE.DBF", "PRATICHE.DBT")]
            candidates += [(n, "PRATICHE.DBT." + m.group(1)) for n in names for m in [KEPT.match(n)] if m]
            for table, memo_file in candidates:
                data = read(os.path.join(work, table))
                if data is None or len(data) < 12:
                    continue
                starts = {header_len, struct.unpack_from("<H", data, 8)[0]}
                found |= records(data, read(os.path.join(work, memo_file)), starts, reclen, memo)
            lost = expected - found
            if lost:
                failures.append("byte %d 0x%02x -> 0x%02x: %d of %d records lost (files: %s)"
                                % (at, old, value, len(lost), len(expected), " ".join(sorted(names))))

elapsed = time.time() - started
if failures:
    print("\n".join(failures))
    print("%d of %d mutations lost data (%.1f s)" % (len(failures), mutations, elapsed))
    sys.exit(1)
print("%d mutations, no record lost (%.1f s)" % (mutations, elapsed))
