#!/usr/bin/python3
"""torvdb backup and restore with real processes on real folders: the
archive as an independent reader sees it (Python's zipfile, Info-ZIP's
unzip), a byte-identical round trip, an archive made by another tool, a
restore killed at random moments, damaged archives, a restore refused while
another process has a table open, a backup taken while another process
appends, and --keep.

Usage: backup_test.py TORVDB
"""
import datetime
import fcntl
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

TORVDB = os.path.abspath(sys.argv[1])
TAGS = {"PRATICHE": ["PRACLI", "PRACOD"], "SCADENZE": ["SCAPRA", "SCADAT"], "PARCELLE": ["PARCELLE"],
        "SCHEDE": ["SCHEDE"], "PRESTAZ": ["PRESTAZ"], "PRODES": ["PRODES"], "PROPRE": ["PROPRE"]}
TABLES = sorted(TAGS)
failures = []


def run(*args, cwd=None):
    return subprocess.run([TORVDB, *args], capture_output=True, text=True, cwd=cwd)


def expect(cond, what):
    if not cond:
        failures.append(what)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(folder):
    """Every file under the folder with a hash of its bytes."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for n in dirs + files:
            p = os.path.join(root, n)
            out[os.path.relpath(p, folder)] = hashlib.sha1(read(p)).hexdigest() if os.path.isfile(p) else "dir"
    return out


def dumps(folder):
    return {t: run("dump", os.path.join(folder, t + ".DBF")).stdout for t in TABLES}


def office(folder, parties):
    """A data folder as the program leaves it: tables, records with notes,
    maintained (packed and re-indexed) as an office does."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run([TORVDB, "check", folder], check=True, capture_output=True)
    for i, name in enumerate(parties):
        run("append", os.path.join(folder, "SCHEDE.DBF"), "RAGSOC=" + name, "LOCALITA=Città",
            "NOTE=Cliente dal %d; perché sì, però più tardi" % (1990 + i))
        run("append", os.path.join(folder, "PRATICHE.DBF"), "CODICE=%10d" % (i + 1), "CLIENTE=" + name,
            "NOTE=Pratica di " + name)
    subprocess.run([TORVDB, "maintain", folder], check=True, capture_output=True)


def db_files(folder):
    return sorted(n for n in os.listdir(folder) if n.upper()[-4:-1] == ".DB" and os.path.isfile(os.path.join(folder, n)))


with tempfile.TemporaryDirectory() as top:
    src = os.path.join(top, "studio")
    office(src, ["ROSSI", "BIANCHI", "VERDI"])
    # A read-only file and a hidden one go in too, with their attributes.
    with open(os.path.join(src, "ARCHIVIO.DBX"), "wb") as f:
        f.write(b"sola lettura")
    os.chmod(os.path.join(src, "ARCHIVIO.DBX"), 0o444)
    with open(os.path.join(src, ".NASCOSTO.DBX"), "wb") as f:
        f.write(b"nascosto")
    os.utime(os.path.join(src, "ARCHIVIO.DBX"), (1700000001, 1700000001))  # an odd second

    # --- The archive as an independent reader sees it -----------------------
    r = run("backup", src, cwd=top)
    expect(r.returncode == 0, "backup: %s" % r.stderr)
    expect("Salvataggio completato." in r.stderr, "backup tells it completed: %r" % r.stderr)
    today = datetime.date.today().strftime("%d%m%y")
    archive = os.path.join(top, "Salvataggio archivi torv del %s.zip" % today)
    expect(os.path.exists(archive), "the default name in the current folder: %s" % os.listdir(top))
    with zipfile.ZipFile(archive) as z:
        expect(z.testzip() is None, "every entry's checksum holds")
        expect(z.namelist() == db_files(src), "entries %s, files %s" % (z.namelist(), db_files(src)))
        for info in z.infolist():
            path = os.path.join(src, info.filename)
            mtime = time.localtime(os.stat(path).st_mtime)
            want_time = (mtime.tm_year, mtime.tm_mon, mtime.tm_mday, mtime.tm_hour, mtime.tm_min, mtime.tm_sec // 2 * 2)
            attrs = 0x20 | (0x01 if info.filename == "ARCHIVIO.DBX" else 0) | (0x02 if info.filename.startswith(".") else 0)
            expect(info.compress_type == zipfile.ZIP_DEFLATED, "%s: method %d" % (info.filename, info.compress_type))
            expect(info.date_time == want_time, "%s: time %s, file %s" % (info.filename, info.date_time, want_time))
            expect(info.external_attr == attrs, "%s: attributes %#x" % (info.filename, info.external_attr))
            expect(info.create_system == 0, "%s: made by %d" % (info.filename, info.create_system))
            expect(info.extra == b"" and info.comment == b"", "%s: extra %r" % (info.filename, info.extra))
            expect(info.flag_bits & 1 == 0, "%s: encrypted" % info.filename)
            expect(z.read(info) == read(path), "%s: bytes differ" % info.filename)
        expect(z.comment == b"", "archive comment %r" % z.comment)
    r = subprocess.run(["unzip", "-Z", archive], capture_output=True, text=True)
    expect(r.returncode == 0 and "PRATICHE.DBT" in r.stdout and " defN " in r.stdout, "unzip -Z: %s" % r.stdout)
    expect(subprocess.run(["unzip", "-tq", archive], capture_output=True).returncode == 0, "unzip -t")

    # --- Round trip: byte-identical tables ------------------------------------
    dst = os.path.join(top, "ripristino")
    os.makedirs(dst)
    r = run("restore", archive, dst)
    expect(r.returncode == 0, "restore: %s" % r.stderr)
    expect("Ripristino completato." in r.stderr, "restore tells it completed: %r" % r.stderr)
    for n in db_files(src):
        expect(read(os.path.join(src, n)) == read(os.path.join(dst, n)), "round trip changed %s" % n)
    expect(os.stat(os.path.join(dst, "ARCHIVIO.DBX")).st_mtime == 1700000000, "the entry time comes back")
    expect(os.stat(os.path.join(dst, "ARCHIVIO.DBX")).st_mode & 0o222 == 0, "read-only comes back")
    for t, tags in TAGS.items():
        r = run("verify", os.path.join(dst, t + ".DBF"), *[os.path.join(dst, tag + ".NTX") for tag in tags])
        expect(r.returncode == 0, "indexes of %s rebuilt: %s%s" % (t, r.stdout, r.stderr))

    # --- An archive made by another tool ---------------------------------------
    other = os.path.join(top, "altro")
    office(other, ["NERI"])
    foreign = os.path.join(top, "altro-strumento.zip")
    with zipfile.ZipFile(foreign, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("vecchio/SCADENZE.DBF", read(os.path.join(other, "SCADENZE.DBF")))
        z.writestr("dati/archivi/SCHEDE.DBF", read(os.path.join(src, "SCHEDE.DBF")))
        z.writestr("dati\\archivi\\SCHEDE.DBT", read(os.path.join(src, "SCHEDE.DBT")))
        z.writestr("dati/parcelle.dbf", read(os.path.join(src, "PARCELLE.DBF")))
        z.writestr("nuovo/SCADENZE.DBF", read(os.path.join(src, "SCADENZE.DBF")))  # later: wins
    r = run("restore", foreign, other)
    expect(r.returncode == 0, "restore of another tool's archive: %s" % r.stderr)
    expect(sorted(os.path.relpath(os.path.join(d, n), other) for d, _, ns in os.walk(other) for n in ns) ==
           sorted(n for n in os.listdir(other)), "no sub-folders made: %s" % list(os.walk(other)))
    expect(dumps(other)["SCHEDE"] == dumps(src)["SCHEDE"], "SCHEDE from the sub-folder entry")
    expect(dumps(other)["SCADENZE"] == dumps(src)["SCADENZE"], "the later SCADENZE won")
    expect(dumps(other)["PARCELLE"] == dumps(src)["PARCELLE"] and not os.path.exists(os.path.join(other, "parcelle.dbf")),
           "parcelle.dbf replaced PARCELLE.DBF: %s" % os.listdir(other))

    # --- Damaged archives leave the folder as it was ---------------------------
    data = read(archive)
    central = data.find(b"PK\x01\x02")
    for what, bad in [("truncated", data[:len(data) // 2]),
                      ("flipped byte", data[:central - 5] + bytes([data[central - 5] ^ 1]) + data[central - 4:]),
                      ("not a zip", b"PK but not really"), ("empty", b"")]:
        path = os.path.join(top, "danneggiato.zip")
        with open(path, "wb") as f:
            f.write(bad)
        before = snapshot(other)
        r = run("restore", path, other)
        expect(r.returncode == 1, "%s archive: exit %d" % (what, r.returncode))
        expect(snapshot(other) == before, "%s archive changed the folder" % what)
    r = run("restore", os.path.join(top, "nessuno.zip"), other)
    expect(r.returncode == 1 and "Impossibile trovare il file" in r.stderr, "missing archive: %s" % r.stderr)

    # --- Refused while another process has a table open ------------------------
    # A shared open as the program takes one: a read lock on byte 2^32.
    fd = os.open(os.path.join(other, "SCHEDE.DBF"), os.O_RDONLY)
    F_OFD_SETLK = 37
    fcntl.fcntl(fd, F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_RDLCK, 0, 2 ** 32, 1, 0))
    before = snapshot(other)
    r = run("restore", archive, other)
    os.close(fd)
    expect(r.returncode == 1 and "Spegnere tutti i terminali." in r.stderr, "table open elsewhere: %s" % r.stderr)
    expect(snapshot(other) == before, "a refused restore changed the folder")

    # --- A restore killed at random moments ------------------------------------
    old = os.path.join(top, "vecchio")
    office(old, ["GIALLI", "AZZURRI"])
    old_dumps, new_dumps = dumps(old), dumps(src)
    work = os.path.join(top, "lavoro")
    started = time.monotonic()
    shutil.copytree(old, work)
    run("restore", archive, work)
    span = time.monotonic() - started
    shutil.rmtree(work)
    outcomes = {"old": 0, "new": 0}
    rng = random.Random(17)
    for attempt in range(30):
        shutil.copytree(old, work)
        p = subprocess.Popen([TORVDB, "restore", archive, work], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(span * rng.random() ** 2)  # more often early, in the unpacking and the moves
        p.kill()
        p.wait()
        r = run("check", work)  # the next start
        expect(r.returncode in (0, 1), "check after a kill: %s" % r.stderr)
        now = dumps(work)
        state = "old" if now == old_dumps else "new" if now == new_dumps else None
        expect(state is not None, "attempt %d: a mix of old and new tables" % attempt)
        # (a lock file a killed restore leaves is harmless: the next turn takes it)
        expect(not any(n.startswith(("RIPRISTINO.TMP", "RIPRISTINO.JNL")) for n in os.listdir(work)),
               "leftovers: %s" % os.listdir(work))
        if state:
            outcomes[state] += 1
        shutil.rmtree(work)
    print("killed restores: %(old)d found the old tables, %(new)d the new ones" % outcomes)

    # --- A backup while another process appends --------------------------------
    busy = os.path.join(top, "occupato")
    office(busy, ["ROSSI"])
    stop = threading.Event()

    def append_loop():
        i = 0
        while not stop.is_set():
            run("append", os.path.join(busy, "SCHEDE.DBF"), "RAGSOC=CLIENTE %d" % i, "NOTE=" + "nota " * (i % 40))
            i += 1

    appender = threading.Thread(target=append_loop)
    appender.start()
    try:
        for attempt in range(6):
            snap = os.path.join(top, "istantanea-%d.zip" % attempt)
            r = run("backup", busy, snap)
            expect(r.returncode == 0, "backup while appending: %s" % r.stderr)
            unpacked = os.path.join(top, "istantanea-%d" % attempt)
            with zipfile.ZipFile(snap) as z:
                z.extractall(unpacked)
            table = read(os.path.join(unpacked, "SCHEDE.DBF"))
            count, = struct.unpack_from("<I", table, 4)
            header, length = struct.unpack_from("<HH", table, 8)
            body = len(table) - header
            expect(body in (count * length, count * length + 1), "header counts %d, the file holds %d bytes of records"
                   % (count, body))
            r = run("dump", os.path.join(unpacked, "SCHEDE.DBF"))
            expect(r.returncode == 0 and r.stdout.count("\n") == count + 1, "the saved table opens: %s" % r.stderr)
    finally:
        stop.set()
        appender.join()

    # --- --keep ------------------------------------------------------------------
    keep = os.path.join(top, "copie")
    os.makedirs(keep)
    for i, day in enumerate(["011126", "021126", "031126"]):
        p = os.path.join(keep, "Salvataggio archivi torv del %s.zip" % day)
        open(p, "wb").close()
        os.utime(p, (1700000000 + i, 1700000000 + i))
    open(os.path.join(keep, "altro.zip"), "wb").close()
    r = run("backup", src, "--keep", "2", cwd=keep)
    expect(r.returncode == 0, "backup --keep: %s" % r.stderr)
    expect(sorted(os.listdir(keep)) == sorted(["altro.zip", "Salvataggio archivi torv del 031126.zip",
                                               "Salvataggio archivi torv del %s.zip" % today]),
           "--keep 2 kept %s" % sorted(os.listdir(keep)))
    expect(run("backup", src, "--keep", "0", cwd=keep).returncode == 2, "--keep 0 is a usage error")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("backup and restore: all checks passed")
