#!/usr/bin/python3
"""torvdb agenda over 10,000 cases with 10,000, 100,000 and 1,000,000
deadlines: the time of each export and its peak resident memory, which must
not grow with the number of deadlines (the calendar is made and written one
event at a time, and the tables are read a record at a time). Each export
runs once with its tables in the page cache; the folders are made with the
backup benchmark's generator of an office's records.

Usage: agenda_feed_bench.py TORVDB

  TORV_BENCH_DIR   where the scratch folder goes (default: the temp folder)
"""
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import backup_bench as gen  # noqa: E402  (the record generator and the watched runs)

CASES = 10000
SIZES = (10000, 100000, 1000000)
MB = 1 << 20


def make_folder(torvdb, folder, deadlines, logs):
    os.makedirs(folder)
    gen.run_watched([torvdb, "check", folder], os.path.join(logs, "check.log"))
    office = gen.Office(7)
    cases = gen.Table(folder, "PRATICHE")
    notes = gen.Memo(os.path.join(folder, "PRATICHE.DBT"))
    for _ in range(0, CASES, gen.CHUNK):
        cases.append(office.pratiche(min(gen.CHUNK, CASES - cases.count), notes))
        notes.flush()
    cases.close()
    notes.close()
    t = gen.Table(folder, "SCADENZE")
    while t.count < deadlines:
        t.append(office.scadenze(min(gen.CHUNK, deadlines - t.count)))
    t.close()
    # The indexes as the program builds them.
    gen.run_watched([torvdb, "maintain", folder], os.path.join(logs, "maintain.log"))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: agenda_feed_bench.py TORVDB")
    torvdb = os.path.abspath(sys.argv[1])
    gen.ORPHANS_ADOPTED = gen.adopt_orphans()
    if not gen.ORPHANS_ADOPTED:
        print("note: the peak memory of each export includes this script's own size")
    parent = os.environ.get("TORV_BENCH_DIR") or tempfile.gettempdir()
    top = tempfile.mkdtemp(prefix="torv-agenda-feed-bench-", dir=parent)
    rows = []
    try:
        for n in SIZES:
            folder = os.path.join(top, "dati-%d" % n)
            make_folder(torvdb, folder, n, top)
            ics = os.path.join(top, "agenda-%d.ics" % n)
            gen.warm(gen.db_files(folder) + [os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".NTX")])
            start, end, peak_kb = gen.run_watched([torvdb, "agenda", folder, "--ics", ics],
                                                  os.path.join(top, "agenda-%d.log" % n))
            with open(os.path.join(top, "agenda-%d.log" % n)) as f:
                said = f.read().strip()
            if not said.startswith("%d deadlines written" % n):
                raise RuntimeError("the export of %d deadlines said: %s" % (n, said))
            rows.append((n, end - start, peak_kb, os.path.getsize(ics)))
            shutil.rmtree(folder)
            os.remove(ics)
    finally:
        if gen.child is not None:
            os.kill(gen.child, signal.SIGKILL)
            os.waitpid(gen.child, 0)
        shutil.rmtree(top, ignore_errors=True)

    print("%-32s %10s %14s %12s %10s" % ("torvdb agenda, %d cases" % CASES, "seconds", "deadlines/s", "peak RSS MB",
                                          "file MB"))
    for n, seconds, peak_kb, size in rows:
        print("%-32s %10.2f %14.0f %12.1f %10.1f" % ("%d deadlines" % n, seconds, n / seconds, peak_kb / 1024,
                                                      size / MB))
    first, last = rows[0], rows[-1]
    print("peak memory at %d over %d deadlines: %.2f" % (last[0], first[0], last[2] / first[2]))
    print("time per deadline at %d over %d: %.2f" % (last[0], first[0], (last[1] / last[0]) / (first[1] / first[0])))


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    main()
