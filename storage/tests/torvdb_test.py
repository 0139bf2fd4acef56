#!/usr/bin/python3
"""torvdb on damaged files: a one-line error naming the file and the
problem, a non-zero exit code, and the file left exactly as it was; append
that cannot finish adds no row.

Usage: torvdb_test.py TORVDB
"""
import os
import subprocess
import sys
import tempfile

TORVDB = sys.argv[1]
failures = []


def run(*args):
    return subprocess.run([TORVDB, *args], capture_output=True)


def damage(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


# (what, file damaged, offset, bytes, command, file named, text expected in the error)
CASES = [
    ("unknown field type", "T.DBF", 32 + 11, b"X", "info", "T.DBF", "unknown field type"),
    ("impossible length", "T.DBF", 64 + 16, b"\x04", "info", "T.DBF", "memo field not 10 long"),
    ("record length", "T.DBF", 10, b"\x30\x00", "dump", "T.DBF", "record length disagrees"),
    ("truncated header", "T.DBF", None, 20, "info", "T.DBF", "shorter than a table header"),
    ("memo pointer past the end", "T.DBF", 98 + 11, b"      9999", "dump", "T.DBT", "past the end"),
    ("memo length", "T.DBT", 1028, b"\x00\x01\x00\x00", "dump", "T.DBT", "runs past the end"),
]

for what, name, offset, data, command, named, text in CASES:
    with tempfile.TemporaryDirectory() as d:
        table = os.path.join(d, "T.DBF")
        subprocess.run([TORVDB, "create", table, "NOME:C:10", "NOTE:M"], check=True)
        subprocess.run([TORVDB, "append", table, "NOME=uno", "NOTE=testo"], check=True, capture_output=True)
        target = os.path.join(d, name)
        if offset is None:
            os.truncate(target, data)
        else:
            damage(target, offset, data)
        before = {n: open(os.path.join(d, n), "rb").read() for n in ("T.DBF", "T.DBT")}
        r = run(command, table)
        err = r.stderr.decode()
        if r.returncode == 0:
            failures.append(f"{what}: exit code 0")
        if not err.startswith(f"torvdb: {os.path.join(d, named)}: ") or text not in err or err.count("\n") != 1:
            failures.append(f"{what}: message {err!r}")
        after = {n: open(os.path.join(d, n), "rb").read() for n in ("T.DBF", "T.DBT")}
        if after != before:
            failures.append(f"{what}: a file changed")



def dump_rows(table):
    return subprocess.run([TORVDB, "dump", table], capture_output=True, text=True).stdout.splitlines()[1:]


# append refused or failing: exit code, the file named, and no new row. A
# failure before the record exists leaves both files as they were; one after
# it (an index refusing the key) leaves the record blank and deleted.
# (what, damaged file, offset, bytes, values, exit code, file named, text, rows after)
APPEND_CASES = [
    ("damaged memo file", "T.DBT", 0, b"\x7f\xff\xff\xf0", ["NOME=due", "NOTE=altro"], 1, "T.DBT",
     "past the end", [",uno,testo"]),
    ("text longer than its field", None, None, None, ["NOME=undicilettere"], 2, None,
     "bad value \"undicilettere\" for field NOME (C 10)", [",uno,testo"]),
    ("damaged index page", "T.NTX", 2560 + 2, b"\xff", ["T.NTX", "NOME=due", "NOTE=altro"], 1, "T.NTX",
     "Corruption", [",uno,testo", "*,,"]),
]

for what, name, offset, data, values, code, named, text, rows in APPEND_CASES:
    with tempfile.TemporaryDirectory() as d:
        table = os.path.join(d, "T.DBF")
        subprocess.run([TORVDB, "create", table, "NOME:C:10", "NOTE:M"], check=True)
        subprocess.run([TORVDB, "append", table, "NOME=uno", "NOTE=testo"], check=True, capture_output=True)
        subprocess.run([TORVDB, "index", table, os.path.join(d, "T.NTX"), "nome"], check=True, capture_output=True)
        if name:
            damage(os.path.join(d, name), offset, data)
        before = {n: open(os.path.join(d, n), "rb").read() for n in ("T.DBF", "T.DBT")}
        r = run("append", table, *[os.path.join(d, v) if v.endswith(".NTX") else v for v in values])
        err = r.stderr.decode()
        if r.returncode != code:
            failures.append(f"append, {what}: exit code {r.returncode}")
        if text not in err or (named and f"torvdb: {os.path.join(d, named)}: " not in err):
            failures.append(f"append, {what}: message {err!r}")
        after = dump_rows(table)
        if after != rows:
            failures.append(f"append, {what}: rows {after}")
        if rows == [",uno,testo"] and {n: open(os.path.join(d, n), "rb").read() for n in ("T.DBF", "T.DBT")} != before:
            failures.append(f"append, {what}: a file changed")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
