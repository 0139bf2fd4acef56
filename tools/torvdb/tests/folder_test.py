#!/usr/bin/python3
"""torvdb check and maintain on a data folder: an empty folder gets every
table and index, a maintenance leaves indexes equal to a fresh build, a
missing table stops the maintenance with an error exit and a message, any
message about damage makes the exit status an error, and records past a
header count that lags behind survive the maintenance.

Usage: folder_test.py TORVDB
"""
import os
import shutil
import struct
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



def fresh_folder(d):
    for n in os.listdir(d):
        p = os.path.join(d, n)
        shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
    r = run("check", d)
    expect(r.returncode == 0, "check of an empty folder: %s" % r.stderr)


with tempfile.TemporaryDirectory() as d:
    # A header that counts 3 of 40 records: the maintenance keeps all 40.
    fresh_folder(d)
    pratiche = os.path.join(d, "PRATICHE.DBF")
    for i in range(40):
        run("append", pratiche, "CODICE=%d" % (i + 1), "NOTE=nota %d" % (i + 1))
    with open(pratiche, "r+b") as f:
        f.seek(4)
        f.write(struct.pack("<I", 3))
    r = run("maintain", d)
    expect(r.returncode == 0, "maintain with a lagging count: %s" % r.stderr)
    r = run("info", pratiche)
    expect("records:        40 (header says 40)" in r.stdout, "records after maintain: %s" % r.stdout)
    r = run("dump", pratiche)
    expect("nota 40" in r.stdout, "the last memo text is kept: %s" % r.stdout[-200:])

    # Every message about damage gives an error exit.
    cases = [
        ("check", "a damaged table",
         lambda: open(os.path.join(d, "SCHEDE.DBF"), "wb").write(b"non e' un archivio"),
         "Il file SCHEDE.DBF risulta corrotto."),
        ("check", "a memo file without its table",
         lambda: (run("append", os.path.join(d, "PRATICHE.DBF"), "NOTE=nota"),
                  os.remove(os.path.join(d, "PRATICHE.DBF"))),
         "Il file PRATICHE.DBT era rimasto senza il suo archivio"),
        ("maintain", "a folder in place of an index file",
         lambda: (os.remove(os.path.join(d, "PRACOD.NTX")), os.mkdir(os.path.join(d, "PRACOD.NTX"))),
         "Impossibile accedere al file PRACOD.NTX."),
    ]
    for command, what, damage, message in cases:
        fresh_folder(d)
        damage()
        r = run(command, d)
        expect(r.returncode == 1, "%s with %s exits 1, got %d" % (command, what, r.returncode))
        expect(message in r.stderr, "%s with %s shows %r: %r" % (command, what, message, r.stderr))
        expect(not any(n.endswith(".JNL") for n in os.listdir(d)), "%s with %s left a journal" % (command, what))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("1 passed, 0 failed")
