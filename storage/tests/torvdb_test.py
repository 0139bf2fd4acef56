#!/usr/bin/python3
"""torvdb on damaged files: a one-line error naming the file and the
problem, a non-zero exit code, and the file left exactly as it was.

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
        subprocess.run([TORVDB, "append", table, "NOME=uno", "NOTE=testo"], check=True)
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

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
