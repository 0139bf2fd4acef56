#!/usr/bin/python3
"""torvdb check and maintain on a data folder: an empty folder gets every
table and index, a maintenance leaves indexes equal to a fresh build, and a
missing table stops the maintenance with an error exit and a message.

Usage: folder_test.py TORVDB
"""
import os
import subprocess
import sys
import tempfile

TORVDB = sys.argv[1]
TAGS = {"PRATICHE.DBF": ["PRACLI", "PRACOD"], "SCADENZE.DBF": ["SCAPRA", "SCADAT"],
        "PARCELLE.DBF": ["PARCELLE"], "SCHEDE.DBF": ["SCHEDE"], "PRESTAZ.DBF": ["PRESTAZ"],
        "PRODES.DBF": ["PRODES"], "PROPRE.DBF": ["PROPRE"]}
failures = []


def run(*args):
    return subprocess.run([TORVDB, *args], capture_output=True, text=True)


def expect(cond, what):
    if not cond:
        failures.append(what)


with tempfile.TemporaryDirectory() as d:
    r = run("check", d)
    expect(r.returncode == 0, "check of an empty folder: %s" % r.stderr)
    names = sorted(os.listdir(d))
    expected = sorted(list(TAGS) + [t + ".NTX" for tags in TAGS.values() for t in tags] +
                      ["PRATICHE.DBT", "SCHEDE.DBT"])
    expect(names == expected, "files after check: %s" % names)

    table = os.path.join(d, "SCHEDE.DBF")
    for name in ["ROSSI", "BIANCHI", "VERDI"]:
        run("append", table, "RAGSOC=" + name)
    os.remove(os.path.join(d, "SCHEDE.NTX"))
    r = run("maintain", d)
    expect(r.returncode == 0, "maintain: %s" % r.stderr)
    for dbf, tags in TAGS.items():
        r = run("verify", os.path.join(d, dbf), *[os.path.join(d, t + ".NTX") for t in tags])
        expect(r.returncode == 0, "verify %s: %s%s" % (dbf, r.stdout, r.stderr))

    os.remove(os.path.join(d, "PRESTAZ.DBF"))
    r = run("maintain", d)
    expect(r.returncode == 1, "maintain with a missing table exits 1, got %d" % r.returncode)
    expect("PRESTAZ.DBF" in r.stderr, "the message names the missing table: %r" % r.stderr)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("1 passed, 0 failed")
