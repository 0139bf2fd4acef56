// The table driver against SQLite on the same work.
//
// Appends of case records one by one, each with a durable commit: TORV in
// shared use (append lock, record lock, as every screen writes) and in
// exclusive use, SQLite in WAL mode with synchronous=FULL, one transaction
// per insert through a prepared statement.
//
// Full scans reading every field of 100,000 and 1,000,000 records: TORV
// opened shared and read-only as a screen or a print-out opens it (and
// exclusive), SQLite with its default locking. Beside them the physical
// limit: the table file read in 1 MB chunks from the page cache.
//
//   TORV_BENCH_RECORDS   appended records per run (default 100000)
//   TORV_BENCH_DIR       folder for the files (default: the temp folder)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/bench_util.h"
#include "storage/table.h"

namespace {

using torv::storage::FieldDef;
using torv::storage::ShareMode;
using torv::storage::Table;

// Read from the environment on each call, so the append runs and main's summary agree on the
// count; 100000 when the variable gives none.
int Records() { return torv::bench::EnvInt("TORV_BENCH_RECORDS", 100000); }

std::string Dir() { return torv::bench::Dir("torv-bench"); }

// The case table's layout.
const std::vector<FieldDef> kPratiche = {
    {"CODICE", 'C', 10},  {"CLIENTE", 'C', 35},    {"CONTROP", 'C', 35}, {"OGGETTO", 'C', 50},
    {"FORO", 'C', 45},    {"SEZIONE", 'C', 3},     {"MAGISTRATO", 'C', 20}, {"RUOLO", 'C', 9},
    {"CORRISP", 'C', 35}, {"APERTA_IL", 'D', 8},   {"NOTE", 'M', 10},
};

// One record's values by field index: text[0..8] go to the nine character fields, date to
// APERTA_IL (9) and note to the memo NOTE (10).
struct CaseRow {
  std::string text[9];
  std::string date;
  std::string note;
};

// Builds record i the same way on every call, so TORV and SQLite store identical data; for i = 0
// the code is nine spaces then 1, and the role is "1000/24".
CaseRow Row(int i) {
  CaseRow r;
  char code[11];
  std::snprintf(code, sizeof code, "%10d", i + 1);
  r.text[0] = code;
  r.text[1] = "Cliente " + std::to_string(i % 997);
  r.text[2] = "Controparte " + std::to_string(i % 389);
  r.text[3] = "Recupero crediti pratica " + std::to_string(i);
  r.text[4] = "Tribunale di Milano";
  r.text[5] = "II";
  r.text[6] = "Dott. Bianchi";
  r.text[7] = std::to_string(1000 + i % 9000) + "/24";
  r.text[8] = "Studio Verdi";
  // Two-digit month from i % 12 + 1: i = 8 gives "09" and 20240915, i = 10 gives "11" and
  // 20241115, always on the 15th.
  r.date = "2024" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "15";
  // One case in four carries notes.
  if (i % 4 == 0) r.note = "Udienza rinviata; depositare memoria entro trenta giorni.";
  return r;
}

using torv::bench::PrintRatio;

// Keeps elapsed wall time in seconds under `name` in the shared map that main's ratios read; a
// later iteration overwrites an earlier one, so the scans report their last run.
void Record(const std::string& name, std::chrono::steady_clock::time_point start) {
  torv::bench::Seconds()[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string TablePath(const char* name) { return Dir() + "/" + name + ".DBF"; }

// Each iteration makes an empty table before `start`, outside the timing, then times the open, n
// appends each with its own commit and unlock, and the close.
void TorvAppend(benchmark::State& state, ShareMode mode, const char* name) {
  const int n = Records();
  for (auto _ : state) {
    Table::Create(TablePath(name), kPratiche)->Close();
    auto start = std::chrono::steady_clock::now();
    auto t = Table::Open(TablePath(name), mode, false);
    for (int i = 0; i < n; ++i) {
      CaseRow r = Row(i);
      t->Append();  // shared use: append lock, record lock
      for (int f = 0; f < 9; ++f) t->PutText(f, r.text[f]);
      t->PutDate(9, r.date);
      if (!r.note.empty()) t->PutMemo(10, r.note);
      t->Commit();
      // Releases this record's locks before the next Append, so in shared use every record pays
      // for its own locking.
      t->UnlockAll();
    }
    t->Close();
    Record(std::string("append ") + name, start);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_AppendTorvShared(benchmark::State& s) { TorvAppend(s, ShareMode::kShared, "shared"); }
void BM_AppendTorvExclusive(benchmark::State& s) { TorvAppend(s, ShareMode::kExclusive, "exclusive"); }

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err);
    std::exit(1);
  }
}

// Binds the eleven parameters, counted from 1; SQLITE_TRANSIENT makes SQLite copy each string.
// Outside BEGIN each step is its own autocommit transaction, and reset readies the statement for
// the next row.
void Insert(sqlite3_stmt* ins, const CaseRow& r) {
  for (int f = 0; f < 9; ++f) sqlite3_bind_text(ins, f + 1, r.text[f].c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(ins, 10, r.date.c_str(), -1, SQLITE_TRANSIENT);
  // The empty note is bound as empty text, not NULL, so every scanned column yields text.
  sqlite3_bind_text(ins, 11, r.note.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(ins) != SQLITE_DONE) std::exit(1);
  sqlite3_reset(ins);
}

// Eleven TEXT columns in the order of kPratiche, the date included; shared by the append and scan
// databases.
const char* kCreateSql =
    "CREATE TABLE pratiche(codice TEXT, cliente TEXT, controp TEXT, oggetto TEXT, foro TEXT, sezione TEXT,"
    " magistrato TEXT, ruolo TEXT, corrisp TEXT, aperta_il TEXT, note TEXT)";

void BM_AppendSqlite(benchmark::State& state) {
  const int n = Records();
  const std::string path = Dir() + "/pratiche.sqlite";
  for (auto _ : state) {
    // The database and its WAL and shared-memory side files go before timing; removing one that
    // does not exist is not an error.
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path + ext);
    auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Write-ahead log synced on every commit: its fastest durable set-up.
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "PRAGMA synchronous=FULL");
    Exec(db, kCreateSql);
    sqlite3_stmt* ins = nullptr;
    // Prepared once per iteration, so the loop times only building, binding, stepping and
    // resetting rows.
    sqlite3_prepare_v2(db, "INSERT INTO pratiche VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
    for (int i = 0; i < n; ++i) {
      CaseRow r = Row(i);
      Insert(ins, r);  // one transaction each
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
    Record("append sqlite", start);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// --- Scans ------------------------------------------------------------------

// The scanned files, built once per size in bulk (no commit per record).
std::string ScanTable(int n) {
  // One file per size, built by the first benchmark that asks and reused by the others in the same
  // run; records are appended with no Commit and closed once.
  const std::string path = Dir() + "/SCAN" + std::to_string(n) + ".DBF";
  if (torv::storage::FileExists(path)) return path;
  auto t = Table::Create(path, kPratiche);
  for (int i = 0; i < n; ++i) {
    CaseRow r = Row(i);
    t->Append();
    for (int f = 0; f < 9; ++f) t->PutText(f, r.text[f]);
    t->PutDate(9, r.date);
    if (!r.note.empty()) t->PutMemo(10, r.note);
  }
  t->Close();
  return path;
}

// Same caching as ScanTable; the whole load is a single transaction between BEGIN and COMMIT, with
// the default journal mode.
std::string ScanDb(int n) {
  const std::string path = Dir() + "/scan" + std::to_string(n) + ".sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Exec(db, kCreateSql);
  Exec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO pratiche VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
  for (int i = 0; i < n; ++i) {
    Insert(ins, Row(i));
  }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  sqlite3_close(db);
  return path;
}

std::string ScanName(const char* who, int n) { return std::string("scan ") + who + " " + std::to_string(n); }

void TorvScan(benchmark::State& state, ShareMode mode, const char* who) {
  // The record count comes from the benchmark's Arg, and the file is built before the timed loop.
  const int n = int(state.range(0));
  const std::string path = ScanTable(n);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto t = Table::Open(path, mode, mode == ShareMode::kShared);
    // Declared after t, so it ends before t does.
    Table::ReadRun run(*t);  // one pass that nothing interrupts
    size_t bytes = 0;
    // Records are numbered from 1 to RecordCount inclusive; the count is read once per pass.
    for (uint32_t r = 1, count = t->RecordCount(); r <= count; ++r) {
      t->Go(r);
      // Fields 0 to 9 are read as text and field 10 as memo; the byte sum keeps the compiler from
      // dropping the reads.
      for (int f = 0; f < 10; ++f) bytes += t->GetText(f).size();
      bytes += t->GetMemo(10).size();
    }
    benchmark::DoNotOptimize(bytes);
    if (bytes == 0) state.SkipWithError("nothing read");
    Record(ScanName(who, n), start);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ScanTorvShared(benchmark::State& s) { TorvScan(s, ShareMode::kShared, "shared"); }
void BM_ScanTorvExclusive(benchmark::State& s) { TorvScan(s, ShareMode::kExclusive, "exclusive"); }

void BM_ScanSqlite(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string path = ScanDb(n);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM pratiche", -1, &sel, nullptr);
    size_t bytes = 0;
    while (sqlite3_step(sel) == SQLITE_ROW)
      for (int c = 0; c < 11; ++c) bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(sel, c))).size();
    benchmark::DoNotOptimize(bytes);
    sqlite3_finalize(sel);
    sqlite3_close(db);
    Record(ScanName("sqlite", n), start);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// What no scan can beat: the table file's bytes, 1 MB at a time, from the
// page cache.
void BM_ScanFileChunks(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string path = ScanTable(n);
  std::vector<char> chunk(1 << 20);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Unbuffered, so each fread reads from the file straight into chunk with no copy through a
    // stdio buffer.
    std::setvbuf(f, nullptr, _IONBF, 0);
    // Adding the byte at the middle of each chunk touches the data; a full chunk of 1048576 bytes
    // adds chunk[524288].
    size_t bytes = 0, got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) bytes += got + uint8_t(chunk[got / 2]);
    std::fclose(f);
    benchmark::DoNotOptimize(bytes);
    Record(ScanName("file", n), start);
  }
}

// Appends run once each; scans run three times at 100000 and 1000000 records, and the summary uses
// the last.
BENCHMARK(BM_AppendTorvShared)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendTorvExclusive)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTorvShared)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTorvExclusive)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanSqlite)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFileChunks)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The summary looks up names written by Record, so each key here must match one the benchmarks
  // made.
  std::printf("\n%d records of the case layout appended, one commit each; SQLite in WAL mode, synchronous=FULL\n",
              Records());
  PrintRatio("append, shared use with locks", "append shared", "append sqlite");
  PrintRatio("append, exclusive use", "append exclusive", "append sqlite");
  std::printf("full scans reading every field (last run); SQLite with its default locking\n");
  for (int n : {100000, 1000000}) {
    const std::string at = " " + std::to_string(n);
    PrintRatio(("scan" + at + ", shared use").c_str(), ScanName("shared", n), ScanName("sqlite", n));
    PrintRatio(("scan" + at + ", exclusive use").c_str(), ScanName("exclusive", n), ScanName("sqlite", n));
    PrintRatio(("  the file in 1 MB chunks" + at).c_str(), ScanName("file", n), ScanName("sqlite", n));
  }
  // Removes the folder with the scan files, so the next run builds them again.
  std::filesystem::remove_all(Dir());
  return 0;
}
