#!/usr/bin/python3
"""torvdb backup and restore of a data folder of about a gigabyte of tables,
against Info-ZIP on the very same files: `zip -6` (the deflate level the
backup uses) and `unzip`, each run once with its input in the page cache.
The restore also packs every table and rebuilds every index, which unzip
never does, so `torvdb maintain` is timed alone on the restored folder too,
and the restore is split into its parts by watching its staging folder.
The backup and restore of a folder of about 100 MB show whether the peak
memory grows with the data. Prints a table of times and peak resident memory, the
ratios and both archive sizes.

Usage: backup_bench.py TORVDB

  TORV_BENCH_BACKUP_MB  size of the table files in MB (default 1024)
  TORV_BENCH_DIR        where the scratch folder goes (default: the temp folder)
"""
import datetime
import filecmp
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

ZIP = "/usr/bin/zip"
UNZIP = "/usr/bin/unzip"
MB = 1 << 20
CHUNK = 4000  # records generated and written at a time

# --- Realistic text for the records -------------------------------------------

SURNAMES = """Rossi Russo Ferrari Esposito Bianchi Romano Colombo Ricci Marino Greco Bruno Gallo Conti De_Luca
Mancini Costa Giordano Rizzo Lombardi Moretti Barbieri Fontana Santoro Mariani Rinaldi Caruso Ferrara Galli
Martini Leone Longo Gentile Martinelli Vitale Lombardo Serra Coppola De_Santis D'Angelo Marchetti Parisi Villa
Conte Ferraro Ferri Fabbri Bianco Marini Grasso Valentini Messina Sala De_Angelis Gatti Pellegrini Palumbo Sanna
Farina Rizzi Monti Cattaneo Morelli Amato Silvestri Mazza Testa Grassi Pellegrino Carbone Giuliani Benedetti
Barone Rossetti Caputo Montanari Guerra Palmieri Bernardi Martino Fiore De_Rosa Ferretti Bellini Basile Riva
Donati Piras Vitali Battaglia Sartori Neri Costantini Milani Pagano Ruggiero Sorrentino D'Amico Orlando Negri
Zanetti Bassi Fumagalli Brambilla Pozzi Cavalli Mele Pace Lodi Zanella Sacco Bonetti Poli Tosi Rota Cirillo""".replace(
    "_", " ").split()
FIRST_NAMES = """Marco Giuseppe Giovanni Antonio Mario Luigi Francesco Angelo Vincenzo Pietro Salvatore Carlo Franco
Domenico Bruno Paolo Michele Giorgio Aldo Sergio Luciano Andrea Stefano Roberto Alessandro Massimo Davide Matteo
Lorenzo Nicola Maria Anna Giuseppina Rosa Angela Giovanna Teresa Lucia Carmela Caterina Francesca Antonietta Carla
Elena Concetta Rita Margherita Franca Paola Laura Giulia Chiara Sara Alessandra Federica Silvia Valentina Martina
Barbara Monica Cristina Simona Roberta Daniela Ilaria Nicoletta Niccolò Gianluca""".split()
COMPANY_FORMS = ["S.r.l.", "S.p.A.", "S.n.c.", "S.a.s.", "S.r.l.s.", "& C. S.a.s.", "Soc. Coop."]
COMPANY_WORDS = """Edil Immobiliare Trasporti Costruzioni Impianti Elettro Termo Idraulica Alimentari Tessile Meccanica
Grafica Informatica Consulting Servizi Commerciale Agricola Logistica Autoricambi Serramenti Arredamenti Farmacia
Ristorante Hotel Officina Studio""".split()
CITIES = [("Milano", "20121", "MI"), ("Roma", "00184", "RM"), ("Torino", "10121", "TO"), ("Napoli", "80133", "NA"),
          ("Bologna", "40121", "BO"), ("Firenze", "50123", "FI"), ("Genova", "16121", "GE"), ("Bari", "70121", "BA"),
          ("Palermo", "90133", "PA"), ("Verona", "37121", "VR"), ("Padova", "35121", "PD"), ("Brescia", "25121", "BS"),
          ("Bergamo", "24121", "BG"), ("Modena", "41121", "MO"), ("Parma", "43121", "PR"), ("Trento", "38122", "TN"),
          ("Venezia", "30121", "VE"), ("Perugia", "06121", "PG"), ("Cagliari", "09124", "CA"), ("Lecce", "73100", "LE"),
          ("Monza", "20900", "MB"), ("Como", "22100", "CO"), ("Varese", "21100", "VA"), ("Pavia", "27100", "PV"),
          ("Cremona", "26100", "CR"), ("Mantova", "46100", "MN"), ("Vicenza", "36100", "VI"), ("Treviso", "31100", "TV"),
          ("Udine", "33100", "UD"), ("Trieste", "34121", "TS"), ("Rimini", "47921", "RN"), ("Ancona", "60121", "AN"),
          ("Pescara", "65121", "PE"), ("Salerno", "84121", "SA"), ("Catania", "95131", "CT"), ("Messina", "98122", "ME"),
          ("Reggio Calabria", "89127", "RC"), ("Sassari", "07100", "SS"), ("Livorno", "57121", "LI"),
          ("Pisa", "56125", "PI"), ("Lucca", "55100", "LU"), ("Siena", "53100", "SI"), ("Arezzo", "52100", "AR"),
          ("Forlì", "47121", "FC"), ("Sesto San Giovanni", "20099", "MI"), ("Cinisello Balsamo", "20092", "MI")]
STREET_KINDS = ["Via", "Via", "Via", "Viale", "Piazza", "Corso", "Largo", "Vicolo"]
STREET_NAMES = """Roma Garibaldi Mazzini Cavour Dante Verdi Marconi Matteotti Gramsci Manzoni Leopardi Carducci Diaz
Battisti Volta Galilei Pascoli Puccini Rossini Montegrappa Fiume Trieste Trento Milano Torino Napoli Venezia""".split() + [
    "XX Settembre", "della Repubblica", "dei Mille", "IV Novembre", "San Francesco", "Vittorio Emanuele II",
    "Aldo Moro", "della Libertà", "Giacomo Matteotti", "San Giovanni Bosco", "delle Rimembranze", "Papa Giovanni XXIII"]
COURTS = ["Tribunale di", "Tribunale di", "Tribunale di", "Corte d'Appello di", "Giudice di Pace di",
          "Tribunale per i Minorenni di", "Tribunale di Sorveglianza di", "Commissione Tributaria di"]
SECTIONS = ["I", "II", "III", "IV", "V", "VI", "VII", "IX", "LAV", "FAL", "ES", "  "]
SUBJECTS = ["Recupero crediti", "Risarcimento danni sinistro stradale", "Separazione consensuale",
            "Divorzio congiunto", "Sfratto per morosità", "Opposizione a decreto ingiuntivo", "Successione ereditaria",
            "Licenziamento illegittimo", "Vizi dell'immobile compravenduto", "Impugnazione delibera condominiale",
            "Responsabilità medica", "Contratto di appalto", "Esecuzione immobiliare", "Pignoramento presso terzi",
            "Locazione commerciale", "Diffida ad adempiere", "Divisione giudiziale", "Usucapione",
            "Affidamento figli minori", "Mantenimento coniuge", "Differenze retributive", "Infortunio sul lavoro",
            "Cartella esattoriale", "Accertamento tecnico preventivo", "Querela per diffamazione", "Truffa",
            "Lesioni colpose", "Insinuazione al passivo fallimentare", "Revocatoria", "Servitù di passaggio",
            "Danni da infiltrazioni", "Contestazione fattura", "Risoluzione contratto preliminare",
            "Rilascio immobile occupato", "Regolamento di confini"]
DEADLINES = ["Udienza di prima comparizione", "Deposito memoria 171-ter n. 1", "Deposito memoria 171-ter n. 2",
             "Deposito memoria 171-ter n. 3", "Udienza istruttoria - escussione testi", "Udienza di precisazione",
             "Termine comparsa conclusionale", "Termine memoria di replica", "Notifica atto di citazione",
             "Iscrizione a ruolo", "Scadenza termine per appello", "CTU - inizio operazioni peritali",
             "Deposito note di trattazione scritta", "Udienza di discussione", "Termine opposizione decreto",
             "Udienza presidenziale", "Mediazione obbligatoria - primo incontro", "Negoziazione assistita",
             "Termine per il precetto", "Udienza di vendita", "Deposito ricorso", "Pagamento contributo unificato",
             "Richiamo cliente per documenti", "Scadenza pagamento rata transazione"]
SERVICES = ["Consultazione", "Esame documenti", "Redazione atto di citazione", "Redazione comparsa di risposta",
            "Partecipazione udienza", "Redazione memoria", "Studio della controversia", "Fase introduttiva",
            "Fase istruttoria", "Fase decisionale", "Precetto", "Atto di pignoramento", "Lettera di diffida",
            "Corrispondenza con il cliente", "Sessione di mediazione", "Trasferta", "Spese generali 15%",
            "Contributo unificato", "Marca da bollo", "Diritti di copia", "Notifica a mezzo ufficiale giudiziario",
            "Accesso in cancelleria", "Redazione ricorso", "Assistenza stragiudiziale", "Parere scritto"]
TITLES = ["Sig.", "Sig.", "Sig.ra", "Sig.ra", "Spett.le", "Spett.le", "Gent.mo", "Gent.ma", "Egr. Avv.", "Dott.",
          "Dott.ssa", "Ing.", "Geom.", "Rag."]
NOTES = ["Udienza rinviata al {d} per la precisazione delle conclusioni.",
         "Depositata memoria istruttoria il {d}; attendere la decisione sulle prove.",
         "Il cliente ha versato un acconto di euro {a}.", "Contattare l'avv. {s} per la proposta transattiva.",
         "Documenti ricevuti: contratto, fatture e corrispondenza del {d}.", "Notificato atto di precetto il {d}.",
         "CTU nominato: ing. {s}; termine per le osservazioni il {d}.",
         "Sollecitare il pagamento del saldo della parcella (euro {a}).",
         "Il giudice ha concesso i termini per le memorie; prossima udienza il {d}.",
         "Trattativa in corso: la controparte offre euro {a} a saldo e stralcio.",
         "Sentenza n. {n}/{y} depositata il {d}, notificare entro trenta giorni.",
         "Richiesta copia conforme in cancelleria; ritirare entro il {d}.",
         "Il cliente preferisce essere contattato dopo le 18 al cellulare.",
         "Perizia di parte affidata al geom. {s}, preventivo euro {a}.",
         "Verificare la prescrizione: ultimo atto interruttivo del {d}.",
         "Pratica seguita anche dal collega {s} per la parte penale.",
         "Fascicolo cartaceo nell'armadio {n}, ripiano {r}."]
CARD_LINES = ["Cliente dal {y}", "PEC: {m}@pec.it", "E-mail: {m}@{p}.it", "Legale rappr.: {f} {s}",
              "Referente: {f} {s}, int. {n}", "Banca: IBAN IT{n}X0{n}0000{n}", "Codice SDI: {c}",
              "Moglie/marito: {f} {s}", "Presentato da: avv. {s}", "Pagamenti a 60 gg d.f."]


class Office:
    """Record makers for the program's tables, drawing from one random
    source so the same size always gives the same files."""

    def __init__(self, seed):
        self.rng = rng = random.Random(seed)
        self.persons = ["%s %s" % (rng.choice(SURNAMES), rng.choice(FIRST_NAMES)) for _ in range(20000)]
        self.companies = []
        for _ in range(8000):
            kind = rng.random()
            if kind < 0.5:
                name = "%s %s" % (rng.choice(SURNAMES), rng.choice(COMPANY_FORMS))
            elif kind < 0.85:
                name = "%s %s %s" % (rng.choice(COMPANY_WORDS), rng.choice(SURNAMES), rng.choice(COMPANY_FORMS))
            else:
                name = "Condominio %s %s %d" % (rng.choice(STREET_KINDS), rng.choice(STREET_NAMES), rng.randint(1, 120))
            self.companies.append(name)
        self.streets = ["%s %s, %d%s" % (rng.choice(STREET_KINDS), rng.choice(STREET_NAMES), rng.randint(1, 250),
                                         rng.choice(["", "", "", "/A", "/B", " int. 3", " sc. B"])) for _ in range(20000)]
        self.courts = ["%s %s" % (c, city) for c in COURTS for city, _, _ in CITIES]
        self.judges = ["%s %s" % (rng.choice(["Dott.", "Dott.ssa", "Dott.", "Pres."]), rng.choice(SURNAMES))
                       for _ in range(600)]
        self.lawyers = ["Avv. %s %s" % (rng.choice(SURNAMES), rng.choice(FIRST_NAMES)) for _ in range(3000)]
        self.subjects = []
        for _ in range(12000):
            s = rng.choice(SUBJECTS)
            kind = rng.random()
            if kind < 0.3:
                s += " - %s" % rng.choice(SURNAMES)
            elif kind < 0.45:
                s += " (%s)" % rng.choice(CITIES)[0]
            elif kind < 0.55:
                s += " rif. n. %d" % rng.randint(1, 9999)
            self.subjects.append(s)
        days = datetime.date(2001, 1, 1).toordinal()
        self.month_days = [datetime.date.fromordinal(days + i).strftime("%m%d") for i in range(365)]
        self.hours = ["%02d:%02d" % (h, m) for h in range(8, 19) for m in (0, 15, 30, 45)]
        self.cases = 0

    @staticmethod
    def case_code(i):
        # A year's cases numbered from 1, forty thousand a year.
        return "%04d/%05d" % (1990 + i // 40000, i % 40000 + 1)

    def party(self):
        return self.rng.choice(self.persons) if self.rng.random() < 0.6 else self.rng.choice(self.companies)

    def date_text(self, year):
        md = self.rng.choice(self.month_days)
        return "%s/%s/%d" % (md[2:], md[:2], year)

    def note(self, year):
        rng = self.rng
        parts = []
        for _ in range(rng.choice((1, 1, 2, 2, 3, 4))):
            parts.append(rng.choice(NOTES).format(
                d=self.date_text(year + rng.randint(0, 3)), a="%d,%02d" % (rng.randint(100, 30000), rng.randrange(100)),
                s=rng.choice(SURNAMES), n=rng.randint(1, 9999), y=year % 100, r=rng.randint(1, 6)))
        return " ".join(parts)

    def pratiche(self, k, memo):
        rng = self.rng
        rows = []
        for _ in range(k):
            i = self.cases
            self.cases += 1
            year = 1990 + i // 40000
            note = memo.add(self.note(year)) if rng.random() < 0.3 else ""
            court = rng.choice(self.courts)
            rows.append(" %-10.10s%-35.35s%-35.35s%-50.50s%-45.45s%-3.3s%-20.20s%-9.9s%-35.35s%-8.8s%10s" % (
                self.case_code(i), self.party(), self.party() if rng.random() < 0.85 else "",
                rng.choice(self.subjects), court, rng.choice(SECTIONS), rng.choice(self.judges),
                "%d/%02d" % (rng.randint(1, 25000), year % 100), rng.choice(self.lawyers) if rng.random() < 0.4 else "",
                "%d%s" % (year, rng.choice(self.month_days)), note))
        return rows

    def scadenze(self, k):
        rng = self.rng
        rows = []
        for _ in range(k):
            i = rng.randrange(max(self.cases, 1))
            year = 1990 + i // 40000 + rng.randint(0, 4)
            rows.append(" %-10.10s%-8.8s%-5.5s%-45.45s%-45.45s%-3.3s%-20.20s%-9.9s" % (
                self.case_code(i), "%d%s" % (year, rng.choice(self.month_days)),
                rng.choice(self.hours) if rng.random() < 0.8 else "", rng.choice(DEADLINES), rng.choice(self.courts),
                rng.choice(SECTIONS), rng.choice(self.judges), "%d/%02d" % (rng.randint(1, 25000), year % 100)))
        return rows

    def parcelle(self, k):
        rng = self.rng
        rows = []
        for _ in range(k):
            rows.append(" %-10.10s%-45.45s%9.2f%s%s" % (
                self.case_code(rng.randrange(max(self.cases, 1))), rng.choice(SERVICES),
                rng.choice((50, 100, 150, 250, 300, 450, 500, 800, 1200)) if rng.random() < 0.5
                else rng.randint(500, 2500000) / 100, "T" if rng.random() < 0.8 else "F",
                "T" if rng.random() < 0.7 else "F"))
        return rows

    def card_line(self):
        rng = self.rng
        return rng.choice(CARD_LINES).format(
            y=rng.randint(1985, 2024), m="%s.%s" % (rng.choice(FIRST_NAMES).lower(), rng.choice(SURNAMES).lower()),
            p=rng.choice(("gmail", "libero", "tiscali", "alice", "studio")), f=rng.choice(FIRST_NAMES),
            s=rng.choice(SURNAMES), n=rng.randint(10, 99), c="".join(rng.choices("ABCDEFGHKLMNPRSTUVWXYZ0123456789", k=7)))

    def schede(self, k, memo):
        rng = self.rng
        rows = []
        letters = "ABCDEFGHILMNOPRSTUVZ"
        for _ in range(k):
            person = rng.random() < 0.65
            name = rng.choice(self.persons) if person else rng.choice(self.companies)
            lines = [self.card_line() if rng.random() < p else "" for p in (0.7, 0.4, 0.15, 0.05)]
            city, cap, prov = rng.choice(CITIES)
            if person:
                born_year = rng.randint(1930, 2005)
                born = "%d%s" % (born_year, rng.choice(self.month_days))
                born_in = rng.choice(CITIES)[0]
                tax = "%s%02d%s%02d%s%03d%s" % ("".join(rng.choices(letters, k=6)), born_year % 100,
                                                 rng.choice("ABCDEHLMPRST"), rng.randint(1, 71), rng.choice(letters),
                                                 rng.randrange(1000), rng.choice(letters))
                title = rng.choice(TITLES[:4] + TITLES[6:])
            else:
                born, born_in = "        ", ""
                tax = "%011d" % rng.randrange(10 ** 11)
                title = "Spett.le"
            phone = "%s %d" % (rng.choice(("02", "06", "011", "081", "051", "055", "010", "0341", "333", "347", "338",
                                           "340", "328")), rng.randrange(10 ** 6, 10 ** 7))
            if rng.random() < 0.3:
                phone += " - 3%d %d" % (rng.randint(20, 49), rng.randrange(10 ** 6, 10 ** 7))
            note = memo.add(" ".join(self.card_line() for _ in range(rng.randint(1, 5)))) if rng.random() < 0.2 else ""
            rows.append(" %-35.35s%-35.35s%-35.35s%-35.35s%-35.35s%-20.20s%-35.35s%-30.30s%-5.5s%-30.30s%-8.8s"
                        "%-16.16s%-30.30s%10s" % (name, lines[0], lines[1], lines[2], lines[3], title,
                                                   rng.choice(self.streets), "%s (%s)" % (city, prov), cap, born_in,
                                                   born, tax, phone, note))
        return rows

    def prestaz(self, k):
        rng = self.rng
        return [" %-45.45s%9.2f%s" % ("%s %s" % (rng.choice(SERVICES), rng.choice(("", "(min.)", "(max.)", "- fase 2"))),
                                      rng.randint(2000, 300000) / 100, rng.choice("TF")) for _ in range(k)]

    def prodes(self, k):
        rng = self.rng
        return [" %-45.45s%-10.10s" % (rng.choice(SUBJECTS), "P%04d" % i) for i in range(k)]

    def propre(self, k):
        rng = self.rng
        return [" %-10.10s%-45.45s%4d%-5.5s" % ("P%04d" % rng.randrange(400), rng.choice(DEADLINES),
                                                rng.choice((5, 10, 15, 20, 30, 40, 60, 90, 120, 150)),
                                                rng.choice(self.hours)) for _ in range(k)]


# Each table's fields as the program creates them; the generator writes
# exactly these, so a changed layout stops the run rather than corrupting it.
LAYOUTS = {
    "PRATICHE": [("CODICE", "C", 10), ("CLIENTE", "C", 35), ("CONTROP", "C", 35), ("OGGETTO", "C", 50),
                 ("FORO", "C", 45), ("SEZIONE", "C", 3), ("MAGISTRATO", "C", 20), ("RUOLO", "C", 9),
                 ("CORRISP", "C", 35), ("APERTA_IL", "D", 8), ("NOTE", "M", 10)],
    "SCADENZE": [("PRATICA", "C", 10), ("DATA", "D", 8), ("ORA", "C", 5), ("INCOMBENTE", "C", 45), ("FORO", "C", 45),
                 ("SEZIONE", "C", 3), ("MAGISTRATO", "C", 20), ("RUOLO", "C", 9)],
    "PARCELLE": [("PRATICA", "C", 10), ("PRESTAZIO", "C", 45), ("IMPORTO", "N", 9), ("IMPONIBILE", "L", 1),
                 ("FATTURATA", "L", 1)],
    "SCHEDE": [("RAGSOC", "C", 35), ("DESCR1", "C", 35), ("DESCR2", "C", 35), ("DESCR3", "C", 35),
               ("DESCR4", "C", 35), ("INTESTAZ", "C", 20), ("INDIRIZZO", "C", 35), ("LOCALITA", "C", 30),
               ("CAP", "C", 5), ("NATO_A", "C", 30), ("NATO_IL", "D", 8), ("P_IVA", "C", 16), ("TELEFONO", "C", 30),
               ("NOTE", "M", 10)],
    "PRESTAZ": [("DESCRIZIO", "C", 45), ("IMPORTO", "N", 9), ("IMPONIBILE", "L", 1)],
    "PRODES": [("DESCRIZIO", "C", 45), ("CODICE", "C", 10)],
    "PROPRE": [("PROCEDURA", "C", 10), ("INCOMBENTE", "C", 45), ("GIORNI", "N", 4), ("ORA", "C", 5)],
}


class Memo:
    """Appends texts to a memo file (FPT layout: big-endian header with the
    next free block, blocks of the header's size, an 8-byte type and length
    before each text)."""

    def __init__(self, path):
        self.f = open(path, "r+b")
        head = self.f.read(8)
        self.next = struct.unpack(">I", head[:4])[0]
        self.block = struct.unpack(">H", head[6:8])[0]
        self.parts = []

    def add(self, text):
        data = text.encode("cp1252")
        first = self.next
        whole = struct.pack(">II", 1, len(data)) + data
        blocks = -(-len(whole) // self.block)
        self.parts.append(whole.ljust(blocks * self.block, b"\0"))
        self.next += blocks
        return str(first)

    def flush(self):
        if not self.parts:
            return 0
        data = b"".join(self.parts)
        self.parts = []
        self.f.seek((self.next * self.block) - len(data))
        self.f.write(data)
        return len(data)

    def close(self):
        self.flush()
        self.f.seek(0)
        self.f.write(struct.pack(">I", self.next))
        self.f.truncate(self.next * self.block)
        self.f.close()


class Table:
    """Appends records to a table made by `torvdb check`, checking its layout
    first; the count goes into the header at the end."""

    def __init__(self, folder, name):
        self.path = os.path.join(folder, name + ".DBF")
        self.f = open(self.path, "r+b")
        head = self.f.read(32)
        self.count, self.header_length, self.record_length = struct.unpack("<IHH", head[4:12])
        descriptors = self.f.read(self.header_length - 32)
        fields = []
        for at in range(0, len(descriptors) - 1, 32):
            d = descriptors[at:at + 32]
            if d[0] == 0x0D:
                break
            fields.append((d[:11].rstrip(b"\0").decode("ascii"), chr(d[11]), d[16] | (d[17] << 8 if d[11] == 67 else 0)))
        if fields != LAYOUTS[name]:
            sys.exit("backup_bench: %s has fields %s; the generator writes %s" % (self.path, fields, LAYOUTS[name]))
        self.f.seek(self.header_length + self.count * self.record_length)

    def append(self, rows):
        data = "".join(rows).encode("cp1252")
        if len(data) != len(rows) * self.record_length:
            sys.exit("backup_bench: a generated record of %s is not %d bytes" % (self.path, self.record_length))
        self.f.write(data)
        self.count += len(rows)
        return len(data)

    def close(self):
        self.f.write(b"\x1a")
        self.f.truncate()
        today = datetime.date.today()
        self.f.seek(1)
        self.f.write(bytes((today.year - 1900, today.month, today.day)) + struct.pack("<I", self.count))
        self.f.close()


def fill_folder(torvdb, folder, megabytes, seed, logs):
    """A data folder with about `megabytes` MB of tables and memo files:
    the program's empty tables, then generated records appended."""
    os.makedirs(folder)
    run_watched([torvdb, "check", folder], os.path.join(logs, os.path.basename(folder) + "-check.log"))
    office = Office(seed)
    budget = megabytes * MB
    # Shares of an office's data: cases with their notes, deadlines, fees and
    # the registry; the fixed lists are small whatever the size.
    for name, k in (("PRESTAZ", 300), ("PRODES", 400), ("PROPRE", 600)):
        t = Table(folder, name)
        t.append(getattr(office, name.lower())(k))
        t.close()
        budget -= os.path.getsize(t.path)
    whole = budget
    for name, share in (("PRATICHE", 0.30), ("SCHEDE", 0.18), ("SCADENZE", 0.32), ("PARCELLE", None)):
        goal = whole * share if share else budget
        t = Table(folder, name)
        memo = Memo(os.path.join(folder, name + ".DBT")) if name in ("PRATICHE", "SCHEDE") else None
        written = 0
        while written < goal:
            n = max(1, min(CHUNK, int((goal - written) // t.record_length) + 1))
            if memo is not None:
                written += t.append(getattr(office, name.lower())(n, memo))
                written += memo.flush()
            else:
                written += t.append(getattr(office, name.lower())(n))
        t.close()
        if memo is not None:
            memo.close()
        budget -= written


# --- Running and watching the commands ------------------------------------------

child = None  # the pid of the command running, killed if the run is stopped
SETSID = "/usr/bin/setsid"
PR_SET_CHILD_SUBREAPER = 36
ORPHANS_ADOPTED = False


def adopt_orphans():
    """Makes this process the reaper of its orphaned descendants. A command
    started straight from here would report this script's own peak memory
    as its ru_maxrss (exec keeps the high-water mark of the memory it
    replaces, and vfork shares ours); started by `setsid -f`, a small
    program that forks it and exits, it begins from that program's size and
    is ours to wait for."""
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        return (libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 and os.access(SETSID, os.X_OK)
                and os.path.exists("/proc/self/task/%d/children" % os.getpid()))
    except (OSError, AttributeError):
        return False


def children():
    found = set()
    for task in os.listdir("/proc/self/task"):
        with open("/proc/self/task/%s/children" % task) as f:
            found.update(int(pid) for pid in f.read().split())
    return found


def start(argv, out):
    """Starts a command with its output to `out`; returns its pid."""
    if ORPHANS_ADOPTED:
        before = children()
        subprocess.run([SETSID, "-f", *argv], stdout=out, stderr=subprocess.STDOUT, check=True)
        new = children() - before
        if len(new) != 1:
            raise RuntimeError("cannot tell the process of %s among %s" % (argv[0], sorted(new)))
        return new.pop()
    # Without: the command's peak includes this script's size at the fork.
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(out.fileno(), 1)
            os.dup2(out.fileno(), 2)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    return pid


def run_watched(argv, log, watch=None):
    """Runs a command, its output to `log`, calling `watch(now)` about
    every 20 ms while it runs. Returns (start, end, peak RSS in KB)."""
    global child
    with open(log, "wb") as out:
        begin = time.perf_counter()
        child = start(argv, out)
        while True:
            pid, status, usage = os.wait4(child, os.WNOHANG if watch else 0)
            if pid:
                break
            watch(time.perf_counter())
            time.sleep(0.02)
        end = time.perf_counter()
        child = None
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        with open(log, "rb") as f:
            sys.stderr.write(f.read().decode("utf-8", "replace"))
        raise RuntimeError("%s exited with %d" % (" ".join(argv), code))
    return begin, end, usage.ru_maxrss


def warm(paths):
    """Reads the files once so the timed run finds them in the page cache."""
    subprocess.run(["cat", *paths], stdout=subprocess.DEVNULL, check=True)


def fsync_files(paths):
    """Seconds to put written files on the disk, with their folder: what the
    backup and the restore do and Info-ZIP leaves to the system."""
    start = time.perf_counter()
    folders = set()
    for p in paths:
        fd = os.open(p, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
        folders.add(os.path.dirname(p))
    for d in folders:
        fd = os.open(d, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
    return time.perf_counter() - start


def db_files(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if n.upper()[-4:-1] == ".DB" and os.path.isfile(os.path.join(folder, n)))


class Growth:
    """The last moment the files whose names pass `pick` in a folder grew."""

    def __init__(self, folder, pick):
        self.folder, self.pick = folder, pick
        self.size = -1
        self.last = None
        self.seen = False

    def total(self):
        size = 0
        try:
            with os.scandir(self.folder) as it:
                for e in it:
                    if self.pick(e.name):
                        try:
                            size += e.stat().st_size
                        except FileNotFoundError:
                            pass
        except FileNotFoundError:
            return None
        return size

    def __call__(self, now):
        size = self.total()
        if size is None:
            return False
        self.seen = True
        if size > self.size:
            self.size, self.last = size, now
        return True


class RestoreWatch:
    """Tells the restore's parts apart from its files: the staging folder
    grows while the archive is unpacked; it and the journal are gone once
    the files are replaced, and the maintenance follows."""

    STAGING = "RIPRISTINO.TMP"
    JOURNAL = "RIPRISTINO.JNL"

    def __init__(self, folder):
        self.folder = folder
        self.staging = Growth(os.path.join(folder, self.STAGING), lambda n: True)
        self.replaced = None

    def __call__(self, now):
        if self.replaced is not None:
            return
        if not self.staging(now) and self.staging.seen and not os.path.exists(os.path.join(self.folder, self.JOURNAL)):
            self.replaced = now


# --- The benchmark -------------------------------------------------------------------

def mb(n):
    return n / MB


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: backup_bench.py TORVDB")
    torvdb = os.path.abspath(sys.argv[1])
    if not os.access(torvdb, os.X_OK):
        sys.exit("backup_bench: %s is not a program" % torvdb)
    for tool in (ZIP, UNZIP):
        if not os.access(tool, os.X_OK):
            print("backup benchmark skipped: %s is missing" % tool)
            return
    size_mb = int(os.environ.get("TORV_BENCH_BACKUP_MB", "1024"))
    small_mb = 100 if size_mb > 100 else max(1, size_mb // 10)
    parent = os.environ.get("TORV_BENCH_DIR") or tempfile.gettempdir()
    # The data, its copy for the restore with the staging folder inside it,
    # the unzipped files and both archives.
    need = (4 * size_mb + 2 * small_mb) * MB
    free = shutil.disk_usage(parent).free
    if free < need:
        print("backup benchmark skipped: %s has %d MB free, %d MB needed for %d MB of tables" % (
            parent, free // MB, need // MB, size_mb))
        return

    global ORPHANS_ADOPTED
    ORPHANS_ADOPTED = adopt_orphans()
    if not ORPHANS_ADOPTED:
        print("note: the peak memory of each command includes this script's own size")
    top = tempfile.mkdtemp(prefix="torv-backup-bench-", dir=parent)
    try:
        bench(torvdb, top, size_mb, small_mb)
    finally:
        if child is not None:
            os.kill(child, signal.SIGKILL)
            os.waitpid(child, 0)
        shutil.rmtree(top, ignore_errors=True)


def bench(torvdb, top, size_mb, small_mb):
    data = os.path.join(top, "dati")
    archives = os.path.join(top, "archivi")
    logs = os.path.join(top, "log")
    os.makedirs(archives)
    os.makedirs(logs)

    made = time.perf_counter()
    fill_folder(torvdb, data, size_mb, 1, logs)
    files = db_files(data)
    total = sum(os.path.getsize(f) for f in files)
    print("backup bench: %d files, %.1f MB of tables (made in %.0f s)" % (
        len(files), mb(total), time.perf_counter() - made))
    print("  " + ", ".join("%s %.1f" % (os.path.basename(f), mb(os.path.getsize(f))) for f in files))
    # What setting up wrote goes to the disk first, not during a timed run.
    fsync_files(files)

    # The backup, and zip on the same files at the same level.
    ours = os.path.join(archives, "TORV.zip")
    warm(files)
    growth = Growth(archives, lambda n: n.startswith("\x7f"))
    backup = run_watched([torvdb, "backup", data, ours], os.path.join(logs, "backup.log"), growth)
    theirs = os.path.join(archives, "ZIP6.zip")
    warm(files)
    zipped = run_watched([ZIP, "-6", "-q", "-j", theirs, *files], os.path.join(logs, "zip.log"))
    zip_sync_s = fsync_files([theirs])

    # Unpacking alone: unzip of the backup's own archive into an empty folder.
    unpacked = os.path.join(top, "unzip")
    os.makedirs(unpacked)
    warm([ours])
    unzipped = run_watched([UNZIP, "-q", "-o", ours, "-d", unpacked], os.path.join(logs, "unzip.log"))
    unzip_sync_s = fsync_files(db_files(unpacked))
    same(files, unpacked, "unzip of the backup")
    shutil.rmtree(unpacked)

    # The restore into a copy of the folder, then the maintenance alone there.
    restored = os.path.join(top, "ripristino")
    shutil.copytree(data, restored)
    fsync_files(db_files(restored))
    warm([ours])
    watch = RestoreWatch(restored)
    restore = run_watched([torvdb, "restore", ours, restored], os.path.join(logs, "restore.log"), watch)
    same(files, restored, "the restore")
    everything = [os.path.join(restored, n) for n in os.listdir(restored)]
    fsync_files(everything)
    warm(everything)
    maintain = run_watched([torvdb, "maintain", restored], os.path.join(logs, "maintain.log"))
    shutil.rmtree(restored)

    # The same backup and restore of a small folder: their peak memory
    # against the large one's.
    small = os.path.join(top, "piccolo")
    fill_folder(torvdb, small, small_mb, 2, logs)
    small_files = db_files(small)
    small_total = sum(os.path.getsize(f) for f in small_files)
    fsync_files(small_files)
    small_archive = os.path.join(archives, "PICCOLO.zip")
    warm(small_files)
    small_backup = run_watched([torvdb, "backup", small, small_archive], os.path.join(logs, "backup-small.log"))
    warm([small_archive])
    small_restore = run_watched([torvdb, "restore", small_archive, small], os.path.join(logs, "restore-small.log"))

    def seconds(run):
        return run[1] - run[0]

    def between(a, b):
        return b - a if a is not None and b is not None else None

    rows = [
        ("torvdb backup", seconds(backup), backup[2]),
        ("  compressing", between(backup[0], growth.last), None),
        ("  archive to disk (fsync), renamed", between(growth.last, backup[1]), None),
        ("zip -6 -q -j", seconds(zipped), zipped[2]),
        ("  then fsync of its archive", zip_sync_s, None),
        ("torvdb restore", seconds(restore), restore[2]),
        ("  unpacking into the staging folder", between(restore[0], watch.staging.last), None),
        ("  check, fsync, replacement", between(watch.staging.last, watch.replaced), None),
        ("  maintenance (pack, re-index)", between(watch.replaced, restore[1]), None),
        ("torvdb maintain (restored folder)", seconds(maintain), maintain[2]),
        ("unzip -q -o", seconds(unzipped), unzipped[2]),
        ("  then fsync of the files", unzip_sync_s, None),
        ("torvdb backup, %.0f MB folder" % mb(small_total), seconds(small_backup), small_backup[2]),
        ("torvdb restore, %.0f MB folder" % mb(small_total), seconds(small_restore), small_restore[2]),
    ]
    print()
    print("%-40s %9s %12s" % ("operation (%.0f MB of tables)" % mb(total), "seconds", "peak RSS MB"))
    for name, s, rss in rows:
        print("%-40s %9s %12s" % (name, "-" if s is None else "%.2f" % s, "" if rss is None else "%.1f" % (rss / 1024)))
    print()
    unpack_s = seconds(restore) - seconds(maintain)
    ratios = [
        ("torvdb backup / zip", seconds(backup) / seconds(zipped)),
        ("torvdb backup / (zip + fsync)", seconds(backup) / (seconds(zipped) + zip_sync_s)),
        ("torvdb restore / unzip", seconds(restore) / seconds(unzipped)),
        ("(torvdb restore - maintain) / unzip", unpack_s / seconds(unzipped)),
        ("(torvdb restore - maintain) / (unzip + fsync)", unpack_s / (seconds(unzipped) + unzip_sync_s)),
    ]
    for name, r in ratios:
        print("%-46s %6.2f" % (name, r))
    print()
    for name, path in (("torvdb backup", ours), ("zip -6", theirs)):
        size = os.path.getsize(path)
        print("archive of %-14s %13s bytes  %7.1f MB  %5.1f %% of the tables" % (
            name, "{:,}".format(size), mb(size), 100.0 * size / total))
    for name, large, little in (("backup", backup, small_backup), ("restore", restore, small_restore)):
        print("peak RSS of torvdb %-8s %6.1f MB for %.0f MB of tables, %6.1f MB for %.0f MB" % (
            name + ":", large[2] / 1024, mb(total), little[2] / 1024, mb(small_total)))


def same(files, folder, what):
    for f in files:
        if not filecmp.cmp(f, os.path.join(folder, os.path.basename(f)), shallow=False):
            raise RuntimeError("%s gave another %s" % (what, os.path.basename(f)))


if __name__ == "__main__":
    # A stop by signal still clears the scratch folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    main()
