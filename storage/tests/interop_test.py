#!/usr/bin/python3
"""Other programs read what torvdb writes, and torvdb reads what they write.

Usage: interop_test.py TORVDB

- Debian's python3-dbfread reads our tables and memo texts (our .DBT memo
  file is FPT inside, so it is offered to dbfread under the .FPT name).
- torvdb reads a FoxPro table and memo file written by python3-dbf.
Exits 77 (skipped) when either package is missing.
"""
import csv
import datetime
import io
import os
import subprocess
import sys
import tempfile

try:
    import dbf
    import dbfread
except ImportError as e:
    print("skipped:", e)
    sys.exit(77)

TORVDB = sys.argv[1]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def torvdb(*args):
    return subprocess.run([TORVDB, *args], check=True, capture_output=True).stdout.decode("utf-8")


# Records as appended by torvdb: (CODICE, CLIENTE, IMPORTO, APERTA_IL, OK, NOTE).
OURS = [
    ("1", "Società Rossi, \"srl\"", "1234.5", "20240517", "T", "Prima nota"),
    ("2", "Bianchi", "-0.5", "", "F", ""),
    ("3", "Verdi", "", "19991231", "", "è una nota\nsu due righe " + "x" * 300),
]


def test_dbfread_reads_our_files(d):
    path = os.path.join(d, "PRATICHE.DBF")
    torvdb("create", path, "CODICE:C:10", "CLIENTE:C:35", "IMPORTO:N:9:2", "APERTA_IL:D", "OK:L", "NOTE:M")
    for r in OURS:
        torvdb("append", path, *(f"{k}={v}" for k, v in
                                 zip(("CODICE", "CLIENTE", "IMPORTO", "APERTA_IL", "OK", "NOTE"), r)))
    os.symlink(os.path.join(d, "PRATICHE.DBT"), os.path.join(d, "PRATICHE.FPT"))
    table = dbfread.DBF(path, encoding="cp1252", load=True)
    check("dbfread field names", table.field_names, ["CODICE", "CLIENTE", "IMPORTO", "APERTA_IL", "OK", "NOTE"])
    check("dbfread record count", len(table.records), len(OURS))
    for rec, want in zip(table.records, OURS):
        check("CODICE", rec["CODICE"], want[0])
        check("CLIENTE", rec["CLIENTE"], want[1])
        check("IMPORTO", rec["IMPORTO"], float(want[2]) if want[2] else None)
        want_date = datetime.date(int(want[3][:4]), int(want[3][4:6]), int(want[3][6:])) if want[3] else None
        check("APERTA_IL", rec["APERTA_IL"], want_date)
        check("OK", rec["OK"], {"T": True, "F": False, "": None}[want[4]])
        check("NOTE", rec["NOTE"] or "", want[5])


def test_we_read_foxpro_files(d):
    path = os.path.join(d, "FOX.dbf")
    rows = [
        ("Città", 12.5, datetime.date(2024, 5, 17), True, "memo è testo"),
        ("Cancellato", -3, None, False, ""),
        ("Lungo", 0, None, None, "y" * 1000),
    ]
    t = dbf.Table(path, "NAME C(20); AMT N(9,2); WHEN D; OK L; NOTE M", dbf_type="fp", codepage="cp1252")
    t.open(dbf.READ_WRITE)
    for r in rows:
        t.append(r)
    with t[1] as r:
        dbf.delete(r)
    t.close()
    # The program's memo file name for FOX.dbf.
    os.rename(os.path.join(d, "FOX.fpt"), os.path.join(d, "FOX.DBT"))
    out = list(csv.reader(io.StringIO(torvdb("dump", path), newline="")))
    check("dump header", out[0], ["DELETED", "NAME", "AMT", "WHEN", "OK", "NOTE"])
    want = [
        ["", "Città", "12.50", "20240517", "T", "memo è testo"],
        ["*", "Cancellato", "-3.00", "", "F", ""],
        ["", "Lungo", "0.00", "", "?", "y" * 1000],
    ]
    check("dump rows", out[1:], want)


for test in (test_dbfread_reads_our_files, test_we_read_foxpro_files):
    with tempfile.TemporaryDirectory() as d:
        try:
            test(d)
        except Exception as e:  # a crash of the test is a failure too
            failures.append(f"{test.__name__}: {e!r}")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
