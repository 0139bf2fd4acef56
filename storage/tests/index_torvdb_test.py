#!/usr/bin/python3
"""torvdb index, dump --index and verify: records come out in key order,
verify passes on a sound index and names the problem on a damaged or stale
one, and an expression that cannot be evaluated is a clear error. pack and
append keep the index files they are given current.

Usage: index_torvdb_test.py TORVDB
"""
import os
import subprocess
import sys
import tempfile

TORVDB = sys.argv[1]
failures = []


def run(*args):
    return subprocess.run([TORVDB, *args], capture_output=True, text=True, encoding="latin-1")


def check(what, ok, detail=""):
    if not ok:
        failures.append("%s: %s" % (what, detail))


with tempfile.TemporaryDirectory() as d:
    table, index = os.path.join(d, "S.DBF"), os.path.join(d, "S.NTX")
    run("create", table, "NAME:C:10", "DATA:D:8")
    for name, date in [("beta", "20240102"), ("ALFA", "20231231"), ("Beta", "20240101"), ("gamma", "")]:
        run("append", table, "NAME=" + name, "DATA=" + date)

    r = run("index", table, index, "UPPER( FIELD -> name ) + DTOS( FIELD -> data )")
    check("index", r.returncode == 0 and "key \"UPPER( name ) + DTOS( data )\" (18 bytes)" in r.stdout, r.stdout + r.stderr)

    r = run("dump", table, "--index", index)
    names = [line.split(",")[1] for line in r.stdout.splitlines()[1:]]
    check("dump --index", names == ["ALFA", "Beta", "beta", "gamma"], str(names))

    r = run("verify", table, index)
    check("verify sound", r.returncode == 0 and "ok, 4 keys" in r.stdout, r.stdout + r.stderr)

    # A table changed behind the index's back: verify names the stale keys.
    run("append", table, "NAME=delta")
    r = run("verify", table, index)
    check("verify stale", r.returncode == 1 and "missing key for record 5" in r.stdout, r.stdout)

    # A damaged page: a corruption error naming the file, and no change to it.
    with open(index, "r+b") as f:
        f.seek(2560 + 2)
        f.write(b"\xff")
    before = open(index, "rb").read()
    r = run("verify", table, index)
    out = r.stdout + r.stderr
    check("verify damaged", r.returncode == 1 and "S.NTX" in out and "Corruption" in out, out)
    check("damaged file unchanged", open(index, "rb").read() == before)

    r = run("index", table, os.path.join(d, "T.NTX"), "nome")
    check("bad expression", r.returncode == 1 and "cannot evaluate" in r.stderr and "NOME" in r.stderr, r.stderr)



def delete_record(table, recno):
    """Marks a record deleted in place, as another program would."""
    with open(table, "r+b") as f:
        head = f.read(12)
        header_len = int.from_bytes(head[8:10], "little")
        record_len = int.from_bytes(head[10:12], "little")
        f.seek(header_len + (recno - 1) * record_len)
        f.write(b"*")


# pack and append keep the index files named after the table current; without
# them they say that the index files must be rebuilt, and a left-over index
# is a corruption error for dump --index instead of blank rows.
# (what, command after the table, index named, names expected in index order)
UPKEEP = [
    ("pack with the index", "pack", True, ["ALFA", "gamma"]),
    ("pack without the index", "pack", False, None),
    ("append with the index", "append", True, ["ALFA", "beta", "Beta", "delta", "gamma"]),
    ("append without the index", "append", False, None),
]
for what, command, named, expected in UPKEEP:
    with tempfile.TemporaryDirectory() as d:
        table, index = os.path.join(d, "S.DBF"), os.path.join(d, "S.NTX")
        run("create", table, "NAME:C:10")
        for name in ["beta", "ALFA", "Beta", "gamma"]:
            run("append", table, "NAME=" + name)
        run("index", table, index, "UPPER(name)")
        if command == "pack":
            delete_record(table, 1)
            delete_record(table, 3)
        extra = ["NAME=delta"] if command == "append" else []
        r = run(command, table, *([index] if named else []), *extra)
        note = "index files of %s" % table in r.stderr and "rebuilt" in r.stderr
        check(what + ": runs", r.returncode == 0, r.stdout + r.stderr)
        check(what + ": note", note != named and r.stderr.count("\n") == (0 if named else 1), r.stderr)
        v = run("verify", table, index)
        dump = run("dump", table, "--index", index)
        names = [line.split(",")[1] for line in dump.stdout.splitlines()[1:]]
        if named:
            check(what + ": index current", v.returncode == 0, v.stdout + v.stderr)
            check(what + ": index order", dump.returncode == 0 and names == expected, str(names) + dump.stderr)
        else:
            check(what + ": index stale", v.returncode == 1, v.stdout + v.stderr)
            check(what + ": no blank rows", "" not in names, str(names))
        if not named and command == "pack":
            err = dump.stderr
            check(what + ": dump --index refuses", dump.returncode == 1 and err.startswith("torvdb: " + index + ": ")
                  and "Corruption" in err and "record 3" in err, err)

for f in failures:
    print("FAIL", f)
print("%d passed, %d failed" % (6 + 4 * len(UPKEEP) + 1 - len(failures), len(failures)))
sys.exit(1 if failures else 0)
