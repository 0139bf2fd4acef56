#!/usr/bin/python3
"""torvdb index, dump --index and verify: records come out in key order,
verify passes on a sound index and names the problem on a damaged or stale
one, and an expression that cannot be evaluated is a clear error.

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

for f in failures:
    print("FAIL", f)
print("%d passed, %d failed" % (6 - len(failures), len(failures)))
sys.exit(1 if failures else 0)
