#!/usr/bin/python3
"""torvdb agenda: the office's deadlines as an iCalendar file, read back by an
independent reader (Debian's python3-icalendar): the events in date and
time order, times in Europe/Rome on both sides of the daylight-saving
changes (by the zone's name, and by the VTIMEZONE written in the file as
python3-dateutil reads it),
all-day events, accented texts from Windows-1252, commas and semicolons
escaped, long lines folded; the period's both ends included; UIDs that
survive a maintenance renumbering the records, and two for two identical
deadlines; and bad input, which leaves the previous calendar as it was.

Usage: agenda_test.py TORVDB
"""
import datetime
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import dateutil.tz
import icalendar

TORVDB = sys.argv[1]
failures = []
HOUR = datetime.timedelta(hours=1)


def run(*args):
    return subprocess.run([TORVDB, *args], capture_output=True, text=True)


def expect(cond, what):
    if not cond:
        failures.append(what)


def code(n):
    return "%10d" % n  # as the program numbers cases


def add_case(d, n, client, opposing, subject):
    r = run("append", os.path.join(d, "PRATICHE.DBF"), os.path.join(d, "PRACLI.NTX"), os.path.join(d, "PRACOD.NTX"),
            "CODICE=" + code(n), "CLIENTE=" + client, "CONTROP=" + opposing, "OGGETTO=" + subject)
    assert r.returncode == 0, r.stderr


def add_deadline(d, case, date, time, activity, court="", section="", judge="", docket=""):
    r = run("append", os.path.join(d, "SCADENZE.DBF"), os.path.join(d, "SCAPRA.NTX"), os.path.join(d, "SCADAT.NTX"),
            "PRATICA=" + code(case), "DATA=" + date, "ORA=" + time, "INCOMBENTE=" + activity, "FORO=" + court,
            "SEZIONE=" + section, "MAGISTRATO=" + judge, "RUOLO=" + docket)
    assert r.returncode == 0, r.stderr


def patch_record(d, recno, offset, data):
    """Overwrites bytes of a SCADENZE record behind the program's back."""
    with open(os.path.join(d, "SCADENZE.DBF"), "r+b") as f:
        header_length, record_length = struct.unpack("<HH", f.read(12)[8:12])
        f.seek(header_length + (recno - 1) * record_length + offset)
        f.write(data)


DATA_AT, ORA_AT = 11, 19  # offsets in a record: the deletion flag is at 0, PRATICA at 1

SUBJECT = "Risarcimento danni; sinistro, via Po n. 12 - città"
CLIENT = "Niccolò Rossi"
OPPOSING = "Società Edile Città Alta S.r.l."
COURT = "Tribunale di Forlì - sezione lavoro e previdenza"[:45]

# (case, date, time, activity, court, section, judge, docket); record
# numbers follow this order.
DEADLINES = [
    (1, "20260328", "09:30", "Udienza di comparizione", COURT, "3", "Dott.ssa Verdi", "1234/26"),
    (1, "20260329", "", "Termine per note è scaduto", "", "", "", ""),  # the whole day: before its hours
    (1, "20260329", "09:30", "Deposito memoria; replica, art. 183", COURT, "3", "Dott.ssa Verdi", "1234/26"),
    (2, "20261024", "23:30", "Notifica atto", "Corte d'Appello di Roma", "", "", ""),
    (2, "20261025", "10:00", "Udienza di discussione", "Corte d'Appello di Roma", "2", "Pres. Neri", "88/26"),
    (9, "20261026", "08:00", "Incontro con il perito", "", "", "Dott. Bassi", ""),
    (2, "20261102", "09:00", "Udienza", "Corte d'Appello di Roma", "", "", ""),
    (2, "20261102", "09:00", "Udienza", "Corte d'Appello di Roma", "", "", ""),
    (1, "", "", "Da fissare", "", "", "", ""),
    (1, "20260505", "12:00", "Cancellata", "", "", "", ""),
]
DELETED = 10  # record number of "Cancellata"


def make_folder(d):
    r = run("check", d)
    assert r.returncode == 0, r.stderr
    add_case(d, 1, CLIENT, OPPOSING, SUBJECT)
    add_case(d, 2, "Bianchi Mario", "", "Appello")
    for row in DEADLINES:
        add_deadline(d, *row)
    patch_record(d, DELETED, 0, b"*")  # the deletion flag


def export(d, target, *period):
    return run("agenda", d, "--ics", target, *period)


def events(path):
    with open(path, "rb") as f:
        cal = icalendar.Calendar.from_ical(f.read())
    return cal, list(cal.walk("VEVENT"))


def local(e, name):
    return e.decoded(name)


def written_zone(raw):
    """Europe/Rome by the rules the file itself carries, read by dateutil
    (icalendar reads the events' times by the zone's name). dateutil knows
    no X- properties, which the standard lets a writer add."""
    text = raw.decode("utf-8").replace("\r\n ", "")
    block = text[text.index("BEGIN:VTIMEZONE"):text.index("END:VTIMEZONE") + len("END:VTIMEZONE")]
    block = "\n".join(l for l in block.splitlines() if not l.startswith("X-"))
    return dateutil.tz.tzical(io.StringIO(block)).get("Europe/Rome")


with tempfile.TemporaryDirectory() as top:
    d = os.path.join(top, "dati")
    os.mkdir(d)
    make_folder(d)
    with open(os.path.join(d, "PRATICHE.DBF"), "rb") as f:
        expect(CLIENT.encode("cp1252") in f.read(), "the client is stored in Windows-1252")
    ics = os.path.join(top, "agenda.ics")

    r = export(d, ics)
    expect(r.returncode == 0, "export: %s" % r.stderr)
    expect("8 deadlines written" in r.stdout and "1 without a date" in r.stdout, "export says: %r" % r.stdout)
    raw = open(ics, "rb").read()
    lines = raw.split(b"\r\n")
    expect(raw.endswith(b"END:VCALENDAR\r\n") and b"\n" not in raw.replace(b"\r\n", b""), "lines end in CRLF")
    expect(all(len(l) <= 75 for l in lines), "no line longer than 75 octets: %r" % [l for l in lines if len(l) > 75])
    expect(any(l.startswith(b" ") for l in lines), "long lines are folded")
    raw.decode("utf-8")  # a fold never splits a character
    expect(b"SUMMARY:Deposito memoria\\; replica\\, art. 183" in raw, "commas and semicolons escaped in the summary")

    cal, evs = events(ics)
    expect(str(cal["VERSION"]) == "2.0" and "PRODID" in cal, "calendar properties")
    zones = list(cal.walk("VTIMEZONE"))
    expect(len(zones) == 1 and str(zones[0]["TZID"]) == "Europe/Rome", "one VTIMEZONE, Europe/Rome")
    rome = written_zone(raw)
    summaries = [str(e["SUMMARY"]) for e in evs]
    expect(summaries == [row[3] for row in DEADLINES[:8]], "events in date and time order: %s" % summaries)
    by = {}
    for e in evs:
        by.setdefault(str(e["SUMMARY"]), []).append(e)

    # Timed deadlines: an hour at the time, in Europe/Rome, on both sides
    # of the changes of 29 March and 25 October 2026.
    for summary, start, offset, end in [
            ("Udienza di comparizione", datetime.datetime(2026, 3, 28, 9, 30), 1, datetime.datetime(2026, 3, 28, 10, 30)),
            ("Deposito memoria; replica, art. 183", datetime.datetime(2026, 3, 29, 9, 30), 2,
             datetime.datetime(2026, 3, 29, 10, 30)),
            ("Notifica atto", datetime.datetime(2026, 10, 24, 23, 30), 2, datetime.datetime(2026, 10, 25, 0, 30)),
            ("Udienza di discussione", datetime.datetime(2026, 10, 25, 10, 0), 1,
             datetime.datetime(2026, 10, 25, 11, 0))]:
        e = by[summary][0]
        s, f = local(e, "DTSTART"), local(e, "DTEND")
        expect(e["DTSTART"].params.get("TZID") == "Europe/Rome", "%s: TZID" % summary)
        expect(s.replace(tzinfo=None) == start and f.replace(tzinfo=None) == end,
               "%s: from %s to %s, got %s to %s" % (summary, start, end, s, f))
        expect(s.utcoffset() == offset * HOUR, "%s: offset %s, got %s" % (summary, offset, s.utcoffset()))
        by_rules = start.replace(tzinfo=rome).utcoffset()
        expect(by_rules == offset * HOUR, "%s: the file's VTIMEZONE gives %s" % (summary, by_rules))

    # All day: a date, and the next day as its exclusive end.
    e = by["Termine per note è scaduto"][0]
    expect(local(e, "DTSTART") == datetime.date(2026, 3, 29) and local(e, "DTEND") == datetime.date(2026, 3, 30)
           and not isinstance(local(e, "DTSTART"), datetime.datetime), "an all-day event on 29/03")
    expect("LOCATION" not in e and "DESCRIPTION" in e, "no court, but the case")

    # Texts: the case's when found, the deadline's court data always.
    e = by["Udienza di comparizione"][0]
    expect(str(e["LOCATION"]) == COURT + ", sezione 3", "location: %r" % str(e["LOCATION"]))
    expect(str(e["DESCRIPTION"]) == "Cliente: %s\nControparte: %s\nOggetto: %s\nMagistrato: Dott.ssa Verdi\n"
           "Ruolo: 1234/26" % (CLIENT, OPPOSING, SUBJECT), "description: %r" % str(e["DESCRIPTION"]))
    e = by["Incontro con il perito"][0]
    expect(str(e["DESCRIPTION"]) == "Magistrato: Dott. Bassi", "a deadline whose case is gone: %r" % str(e["DESCRIPTION"]))

    uids = [str(e["UID"]) for e in evs]
    expect(len(set(uids)) == len(uids), "every event has its own UID: %s" % uids)
    first = sorted((str(e["SUMMARY"]), str(local(e, "DTSTART")), str(e["UID"])) for e in evs)
    twins = sorted(str(e["UID"]) for e in by["Udienza"])

    # The period: both ends included.
    for period, expected in [
            (("--from", "29/03/26", "--to", "25/10/26"),
             ["Termine per note è scaduto", "Deposito memoria; replica, art. 183", "Notifica atto",
              "Udienza di discussione"]),
            (("--from", "02/11/26"), ["Udienza", "Udienza"]),
            (("--to", "28/03/2026"), ["Udienza di comparizione"]),
            (("--from", "01/12/26"), [])]:
        part = os.path.join(top, "periodo.ics")
        r = export(d, part, *period)
        expect(r.returncode == 0, "export %s: %s" % (period, r.stderr))
        _, got = events(part)
        expect([str(e["SUMMARY"]) for e in got] == expected, "period %s: %s" % (period, [str(e["SUMMARY"]) for e in got]))
        expect(all((str(e["SUMMARY"]), str(local(e, "DTSTART")), str(e["UID"])) in first for e in got),
               "period %s: the same UIDs as the whole agenda" % (period,))

    # A maintenance packs the deleted deadline out and renumbers those after
    # it; every deadline keeps its UID.
    r = run("maintain", d)
    expect(r.returncode == 0, "maintain: %s" % r.stderr)
    r = run("info", os.path.join(d, "SCADENZE.DBF"))
    expect(re.search(r"records:\s+9 ", r.stdout), "the maintenance removed the deleted record: %s" % r.stdout)
    r = export(d, ics)
    expect(r.returncode == 0, "export after maintenance: %s" % r.stderr)
    _, evs = events(ics)
    again = sorted((str(e["SUMMARY"]), str(local(e, "DTSTART")), str(e["UID"])) for e in evs)
    expect(again == first, "UIDs after the maintenance:\n%s\n%s" % (first, again))
    expect(sorted(str(e["UID"]) for e in evs if str(e["SUMMARY"]) == "Udienza") == twins and len(set(twins)) == 2,
           "two identical deadlines keep their two UIDs")

    # Bad input: a message on stderr, an error exit, the previous calendar
    # as it was and nothing left beside it.
    PREVIOUS = b"BEGIN:VCALENDAR\r\nthe previous calendar\r\nEND:VCALENDAR\r\n"
    root = os.geteuid() == 0

    def damage_file(name, data):
        return lambda f: open(os.path.join(f, name), "r+b").write(data)

    def unwritable(f):
        os.chmod(ics, 0o444)

    cases = [
        ("a folder without SCADENZE.DBF", lambda f: os.remove(os.path.join(f, "SCADENZE.DBF")), ["SCADENZE.DBF"], 1),
        ("a damaged table", damage_file("SCADENZE.DBF", b"\x03\x7a\x01\x01" + b"\xff" * 28), ["SCADENZE.DBF"], 1),
        ("a damaged index", damage_file("SCADAT.NTX", os.urandom(1024)), ["SCADAT.NTX"], 1),
        ("a table cut short", lambda f: os.truncate(os.path.join(f, "SCADENZE.DBF"), 40), ["SCADENZE.DBF"], 1),
        ("a date that does not read", lambda f: patch_record(f, 2, DATA_AT, b"2026ab01"),
         ["SCADENZE.DBF", "record 2", "2026ab01"], 1),
        ("a day that does not exist", lambda f: patch_record(f, 2, DATA_AT, b"20260231"), ["20260231"], 1),
        ("a time that does not read", lambda f: patch_record(f, 2, ORA_AT, b"25:99"), ["record 2", "25:99"], 1),
        ("an index behind its table", lambda f: patch_record(f, 2, DATA_AT, b"20261201"),
         ["SCADAT.NTX", "record 2", "rebuilt"], 1),
    ]
    if not root:  # root writes wherever it likes
        cases.append(("a read-only calendar file", unwritable, ["agenda.ics"], 1))
    for what, damage, messages, status in cases:
        f = os.path.join(top, "copia")
        shutil.rmtree(f, ignore_errors=True)
        shutil.copytree(d, f)
        with open(ics, "wb") as out:
            out.write(PREVIOUS)
        damage(f)
        r = export(f, ics)
        expect(r.returncode == status, "%s: exit %d, expected %d (%s)" % (what, r.returncode, status, r.stdout))
        expect(r.stderr.startswith("torvdb: ") and all(m in r.stderr for m in messages),
               "%s: message %r, expected %s" % (what, r.stderr, messages))
        os.chmod(ics, 0o644)
        expect(open(ics, "rb").read() == PREVIOUS, "%s: the previous calendar changed" % what)
        expect(sorted(os.listdir(top)) == ["agenda.ics", "copia", "dati", "periodo.ics"],
               "%s: files left beside the calendar: %s" % (what, os.listdir(top)))

    for what, target, message in [
            ("a calendar in a folder that does not exist", os.path.join(top, "manca", "agenda.ics"), "No such file"),
            ("a folder as the calendar", top, "is a folder"),
            ("a table as the calendar", os.path.join(d, "PRATICHE.DBF"), "not a calendar file")]:
        before = open(target, "rb").read() if os.path.isfile(target) else None
        r = export(d, target)
        expect(r.returncode == 1 and message in r.stderr, "%s: exit %d, %r" % (what, r.returncode, r.stderr))
        expect(before is None or open(target, "rb").read() == before, "%s: the file changed" % what)

    for args, message in [
            (("--ics", ics, "--from", "31/02/26"), "31/02/26"),
            (("--ics", ics, "--from", "  /  /  "), "does not read"),
            (("--ics", ics, "--from", "02/11/26", "--to", "01/11/26"), "before"),
            (("--from", "01/01/26"), "--ics"),
            (("--ics",), "needs a value")]:
        with open(ics, "wb") as out:
            out.write(PREVIOUS)
        r = run("agenda", d, *args)
        expect(r.returncode == 2 and message in r.stderr, "agenda %s: exit %d, %r" % (args, r.returncode, r.stderr))
        expect(open(ics, "rb").read() == PREVIOUS, "agenda %s: the previous calendar changed" % (args,))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("1 passed, 0 failed")
