// The index engine against SQLite on the same work, over one table of a
// million records: building an index (a sort-based bulk build against
// CREATE INDEX, with the build's peak memory measured in a process of its
// own), 100,000 random seeks, a full walk in key order, and key count / key
// number / go-to-key inside a scope of 10,000 keys. TORV reads in shared use,
// as every screen opens its tables, and in exclusive use; SQLite with its
// default locking. Prints the time ratios at the end.
//
//   TORV_BENCH_INDEX_RECORDS   records (default 1000000)
//   TORV_BENCH_DIR             folder for the files (default: the temp folder)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "bench/bench_util.h"
#include "storage/index.h"
#include "storage/order.h"

namespace {

using torv::storage::Index;
using torv::storage::Order;
using torv::storage::ShareMode;
using torv::storage::Table;

// Each seek pass looks up this many keys, drawn by RandomRecords with the same seed for both
// engines.
constexpr int kSeeks = 100000;
// Each client owns exactly this many records, so a scope on one client holds this many keys;
// ScopeTorv and BM_ScopeSqlite both fail a round whose count differs.
constexpr int kScopeSize = 10000;
// The key of the case list: client folded to upper case, then the code.
const char* const kKey = "UPPER( cliente ) + codice";
// The same key as kKey in SQLite's syntax; seek, walk and scope queries repeat this expression
// verbatim so that SQLite can answer them from the expression index built by SqliteIndex.
const char* const kSqlKey = "upper(cliente) || codice";

int Records() { return torv::bench::EnvInt("TORV_BENCH_INDEX_RECORDS", 1000000); }

std::string Dir() { return torv::bench::Dir("torv-index-bench"); }

// Record i: clients repeat every Records() / kScopeSize records, so each
// client has kScopeSize cases; codes are unique.
std::string Cliente(int i) {
  char b[40];
  // With the default million records the modulus is 100, and since 37 shares no factor with 100,
  // every block of 100 records gives each of the 100 clients once: i = 3 gives 111 % 100 = 11,
  // "Cliente 0000011". std::max keeps the modulus at 1 or more when Records() is below kScopeSize.
  std::snprintf(b, sizeof b, "Cliente %07d", int(int64_t(i) * 37 % std::max(1, Records() / kScopeSize)));
  return b;
}
std::string Codice(int i) {
  char b[16];
  // Width 10, right-aligned: i = 0 gives nine spaces and "1". Codes are i + 1, so record i has
  // record number, and SQLite rowid, i + 1.
  std::snprintf(b, sizeof b, "%10d", i + 1);
  return b;
}
std::string Pad(std::string s, size_t n) {
  // Pads with spaces to the field width, or cuts a longer text, so the client part of every key is
  // exactly 35 bytes.
  s.resize(n, ' ');
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
// The key of record i as both engines store it.
std::string KeyOf(int i) { return Upper(Pad(Cliente(i), 35)) + Codice(i); }

using torv::bench::PrintRatio;
using torv::bench::Timer;

// --- Fixtures, made once --------------------------------------------------

std::string TablePath() { return Dir() + "/PRATICHE.DBF"; }

void MakeTable() {
  // The table is written once per folder; later calls, and later benchmarks, reuse the file.
  if (torv::storage::FileExists(TablePath())) return;
  // Fields 0, 1 and 2 are the ones PutText fills below, in this order.
  auto t = Table::Create(TablePath(), {{"CODICE", 'C', 10}, {"CLIENTE", 'C', 35}, {"OGGETTO", 'C', 50}});
  for (int i = 0; i < Records(); ++i) {
    t->Append();
    t->PutText(0, Codice(i));
    t->PutText(1, Cliente(i));
    t->PutText(2, "Oggetto della pratica");
  }
  t->Close();
}

// The table open in one sharing mode at a time, with the index once built.
struct Opened {
  ShareMode mode = ShareMode::kExclusive;
  std::unique_ptr<Table> table;
  std::unique_ptr<Index> index;  // declared after its table: closed first
};
Opened& Current() {
  static Opened o;
  return o;
}

Table& OurTable(ShareMode mode = ShareMode::kExclusive) {
  Opened& o = Current();
  // Reopening in another mode drops the index first, because an index is opened against the table
  // object it reads.
  if (!o.table || o.mode != mode) {
    o.index.reset();
    o.table.reset();
    MakeTable();
    o.table = Table::Open(TablePath(), mode, false);
    o.mode = mode;
  }
  return *o.table;
}

sqlite3* Db() {
  // Built on first call only: the database is filled once per process, and every SQLite benchmark
  // shares this handle.
  static sqlite3* db = [] {
    sqlite3* db = nullptr;
    sqlite3_open((Dir() + "/bench.sqlite").c_str(), &db);
    // Journal and sync are off so that loading the rows measures no disk flushes; a negative
    // cache_size is in kibibytes, here 256 MiB.
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;", nullptr, nullptr, nullptr);
    // The BEGIN opens one transaction for the whole load, committed after the loop.
    sqlite3_exec(db, "CREATE TABLE pratiche(codice TEXT, cliente TEXT, oggetto TEXT); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pratiche VALUES(?,?,?)", -1, &ins, nullptr);
    for (int i = 0; i < Records(); ++i) {
      // The client is stored already padded to 35, so upper(cliente) || codice yields the same
      // 45-byte keys as KeyOf.
      const std::string c = Codice(i), k = Pad(Cliente(i), 35);
      sqlite3_bind_text(ins, 1, c.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, k.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, "Oggetto della pratica", -1, SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
  }();
  return db;
}

std::string IndexPath() { return Dir() + "/PRACLI.NTX"; }

Index& OurIndex(ShareMode mode) {
  // The index file is built once, on an exclusive table; afterwards OurTable(mode) may reopen the
  // table in the mode asked for.
  if (!torv::storage::FileExists(IndexPath()))
    Index::Create(IndexPath(), OurTable(ShareMode::kExclusive), "", kKey, "!DELETED()");
  Table& t = OurTable(mode);
  Opened& o = Current();
  // Reused while the mode stays the same; OurTable has reset it if the mode changed.
  if (!o.index) o.index = Index::Open(IndexPath(), t);
  return *o.index;
}

const char* ModeName(ShareMode mode) { return mode == ShareMode::kShared ? "shared" : "exclusive"; }
std::string Named(const char* what, ShareMode mode) { return std::string(what) + " " + ModeName(mode); }

void SqliteIndex() {
  // IF NOT EXISTS makes repeated calls cheap after the first builds the index.
  sqlite3_exec(Db(), (std::string("CREATE INDEX IF NOT EXISTS pracli ON pratiche(") + kSqlKey + ")").c_str(),
               nullptr, nullptr, nullptr);
}

std::vector<int> RandomRecords() {
  std::mt19937 rng(1);
  std::vector<int> r(kSeeks);
  // Seed 1 makes the list identical between runs and between the TORV and SQLite seek benchmarks.
  for (int& x : r) x = int(rng() % uint32_t(Records()));
  return r;
}

// --- Build ------------------------------------------------------------------

void BM_BuildTorv(benchmark::State& state) {
  // Opens, and if needed writes, the table before the timed loop, so only the build is timed.
  OurTable();
  for (auto _ : state) {
    Timer t("build torv");
    // Built into BUILD.NTX, not PRACLI.NTX, so the index used by the seek, walk and scope
    // benchmarks is left untouched.
    Index::Create(Dir() + "/BUILD.NTX", OurTable(), "", kKey, "!DELETED()");
  }
  state.SetItemsProcessed(state.iterations() * Records());
}

void BM_BuildSqlite(benchmark::State& state) {
  Db();
  for (auto _ : state) {
    {
      // The inner block ends this timer before the DROP, which stays untimed.
      Timer t("build sqlite");
      sqlite3_exec(Db(), (std::string("CREATE INDEX build ON pratiche(") + kSqlKey + ")").c_str(), nullptr,
                   nullptr, nullptr);
    }
    state.PauseTiming();
    // Without the drop, the next iteration's CREATE INDEX would find an index of the same name
    // already there.
    sqlite3_exec(Db(), "DROP INDEX build", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Records());
}

// --- Seeks ------------------------------------------------------------------

void SeekTorv(benchmark::State& state, ShareMode mode) {
  Order o(OurIndex(mode));
  const auto recs = RandomRecords();
  std::vector<std::string> keys;
  // Keys are made before the loop so that formatting them is not timed.
  for (int r : recs) keys.push_back(KeyOf(r));
  for (auto _ : state) {
    Timer t(Named("seek", mode));
    for (size_t i = 0; i < keys.size(); ++i)
      if (!o.Seek(keys[i], false) || o.Recno() != uint32_t(recs[i] + 1)) state.SkipWithError("wrong record");
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

void BM_SeekTorvShared(benchmark::State& s) { SeekTorv(s, ShareMode::kShared); }
void BM_SeekTorvExclusive(benchmark::State& s) { SeekTorv(s, ShareMode::kExclusive); }

void BM_SeekSqlite(benchmark::State& state) {
  SqliteIndex();
  const auto recs = RandomRecords();
  std::vector<std::string> keys;
  for (int r : recs) keys.push_back(KeyOf(r));
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(Db(), (std::string("SELECT rowid FROM pratiche WHERE ") + kSqlKey + " = ?").c_str(), -1, &q, nullptr);
  for (auto _ : state) {
    Timer t("seek sqlite");
    for (size_t i = 0; i < keys.size(); ++i) {
      // SQLITE_STATIC is enough because each key string outlives the step and reset that use it.
      sqlite3_bind_text(q, 1, keys[i].c_str(), int(keys[i].size()), SQLITE_STATIC);
      if (sqlite3_step(q) != SQLITE_ROW || sqlite3_column_int64(q, 0) != recs[i] + 1)
        state.SkipWithError("wrong row");
      sqlite3_reset(q);
    }
  }
  sqlite3_finalize(q);
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

// --- Ordered scan -------------------------------------------------------------

void WalkTorv(benchmark::State& state, ShareMode mode) {
  Order o(OurIndex(mode));
  for (auto _ : state) {
    Timer t(Named("walk", mode));
    Index::ReadRun run(o.index());  // a scan in key order, as one run
    uint64_t n = 0, sum = 0;
    for (o.GoTop(); !o.Eof(); o.Skip(1)) {
      // Adding the key's first byte makes each step read the key as well as the record number, as
      // the SQLite walk reads its key column.
      sum += o.Recno() + uint8_t(o.Key()[0]);
      ++n;
    }
    benchmark::DoNotOptimize(sum);
    // Every record must appear: the index keeps records that are not deleted, and this table has
    // none deleted.
    if (n != uint64_t(Records())) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * Records());
}

void BM_WalkTorvShared(benchmark::State& s) { WalkTorv(s, ShareMode::kShared); }
void BM_WalkTorvExclusive(benchmark::State& s) { WalkTorv(s, ShareMode::kExclusive); }

void BM_WalkSqlite(benchmark::State& state) {
  SqliteIndex();
  sqlite3_stmt* q = nullptr;
  // The key expression is selected as well as ordered by, so both engines hand back key and row.
  const std::string sql = std::string("SELECT rowid, ") + kSqlKey + " FROM pratiche ORDER BY " + kSqlKey;
  sqlite3_prepare_v2(Db(), sql.c_str(), -1, &q, nullptr);
  for (auto _ : state) {
    Timer t("walk sqlite");
    uint64_t n = 0, sum = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
      sum += uint64_t(sqlite3_column_int64(q, 0)) + sqlite3_column_text(q, 1)[0];
      ++n;
    }
    // Resetting lets the next iteration run the query again from its first row.
    sqlite3_reset(q);
    benchmark::DoNotOptimize(sum);
    if (n != uint64_t(Records())) state.SkipWithError("wrong count");
  }
  sqlite3_finalize(q);
  state.SetItemsProcessed(state.iterations() * Records());
}

// --- Scope: what a browse asks on every repaint ---------------------------------

void ScopeTorv(benchmark::State& state, ShareMode mode) {
  Order o(OurIndex(mode));
  // With a million records, 12345 * 37 % 100 = 65: the scope is every key of "CLIENTE 0000065".
  const std::string client = Upper(Cliente(12345));
  o.SetScope(client, client);
  // Seed 2 matches BM_ScopeSqlite, so both engines visit the same key numbers.
  std::mt19937 rng(2);
  const int rounds = 1000;
  for (auto _ : state) {
    Timer t(Named("scope", mode));
    for (int i = 0; i < rounds; ++i) {
      const uint64_t count = o.KeyCount();
      // A key number from 1 to count, as a browse's scroll position would ask.
      const uint64_t n = 1 + rng() % count;
      o.GoToKeyNo(n);
      // After going to key number n, the order must report n back.
      if (count != uint64_t(kScopeSize) || o.KeyNo() != n) state.SkipWithError("wrong position");
    }
  }
  state.SetItemsProcessed(state.iterations() * rounds);
}

void BM_ScopeTorvShared(benchmark::State& s) { ScopeTorv(s, ShareMode::kShared); }
void BM_ScopeTorvExclusive(benchmark::State& s) { ScopeTorv(s, ShareMode::kExclusive); }

void BM_ScopeSqlite(benchmark::State& state) {
  SqliteIndex();
  const std::string client = Upper(Cliente(12345));
  // The appended byte sorts above the space and digit bytes that follow the client in every key,
  // so the range from lo to hi takes in exactly that client's keys.
  const std::string lo = client, hi = client + "\xff";
  sqlite3_stmt *count = nullptr, *nth = nullptr, *rank = nullptr;
  const std::string where = std::string(" FROM pratiche WHERE ") + kSqlKey + " >= ?1 AND " + kSqlKey + " < ?2";
  sqlite3_prepare_v2(Db(), ("SELECT count(*)" + where).c_str(), -1, &count, nullptr);
  // The n-th key of the scope, counted from 0 by OFFSET.
  sqlite3_prepare_v2(Db(), ("SELECT " + std::string(kSqlKey) + where + " ORDER BY " + kSqlKey + " LIMIT 1 OFFSET ?3").c_str(), -1, &nth, nullptr);
  // Same text as the count statement, but its upper bound is bound to a found key below, so it
  // counts the keys before that key.
  sqlite3_prepare_v2(Db(), ("SELECT count(*)" + where).c_str(), -1, &rank, nullptr);
  std::mt19937 rng(2);
  const int rounds = 1000;
  for (auto _ : state) {
    Timer t("scope sqlite");
    for (int i = 0; i < rounds; ++i) {
      sqlite3_bind_text(count, 1, lo.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(count, 2, hi.c_str(), -1, SQLITE_STATIC);
      sqlite3_step(count);
      const int64_t c = sqlite3_column_int64(count, 0);
      sqlite3_reset(count);
      const int64_t n = 1 + int64_t(rng() % uint64_t(c));
      sqlite3_bind_text(nth, 1, lo.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(nth, 2, hi.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(nth, 3, n - 1);
      sqlite3_step(nth);
      const std::string key(reinterpret_cast<const char*>(sqlite3_column_text(nth, 0)));
      sqlite3_reset(nth);
      // Key number: keys of the scope below this one, plus one.
      sqlite3_bind_text(rank, 1, lo.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(rank, 2, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(rank);
      // Codes are unique, so keys are distinct and the count of smaller keys plus one must give
      // back n.
      if (c != kScopeSize || sqlite3_column_int64(rank, 0) + 1 != n) state.SkipWithError("wrong position");
      sqlite3_reset(rank);
    }
  }
  sqlite3_finalize(count);
  sqlite3_finalize(nth);
  sqlite3_finalize(rank);
  state.SetItemsProcessed(state.iterations() * rounds);
}

// --- Build memory -------------------------------------------------------------

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  // The second field of statm is resident pages; multiplying by the page size in kilobytes gives
  // kilobytes.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// In a process of its own, so that nothing else the benchmark holds counts:
// opens the table, builds the index, prints the resident memory before the
// build and the peak.
int BuildPeakChild(const std::string& table, const std::string& index) {
  auto t = Table::Open(table, ShareMode::kExclusive, false);
  const long base = ResidentKb();
  Index::Create(index, *t, "", kKey, "!DELETED()");
  struct rusage ru = {};
  // On Linux ru_maxrss is the process's peak resident size in kilobytes, counting everything since
  // the child started.
  getrusage(RUSAGE_SELF, &ru);
  // Two numbers on one line, the format MeasureBuildPeak parses.
  std::printf("%ld %ld\n", base, long(ru.ru_maxrss));
  return 0;
}

bool MeasureBuildPeak(long* base, long* peak) {
  MakeTable();
  // Runs this same binary again, with the three arguments that main hands to BuildPeakChild.
  const std::string cmd = "/proc/" + std::to_string(getpid()) + "/exe --build-peak " + TablePath() + " " +
                          Dir() + "/PEAK.NTX";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  const bool ok = std::fscanf(p, "%ld %ld", base, peak) == 2;
  // Fails if the child's output could not be parsed or it exited with an error; main then prints
  // no peak.
  return pclose(p) == 0 && ok;
}

// Fixed iteration counts keep a pass over a million records from being repeated many times.
BENCHMARK(BM_BuildTorv)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSqlite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekTorvShared)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekTorvExclusive)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekSqlite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkTorvShared)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkTorvExclusive)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkSqlite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopeTorvShared)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopeTorvExclusive)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopeSqlite)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The child branch comes first, so a build-peak process measures only the build and never runs
  // the benchmarks.
  if (argc == 4 && std::string(argv[1]) == "--build-peak") return BuildPeakChild(argv[2], argv[3]);
  long buildBaseKb = 0, buildPeakKb = 0;
  // Measured before the benchmarks start, while this process holds no table, index or database.
  MeasureBuildPeak(&buildBaseKb, &buildPeakKb);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%d records, key %s (45 bytes); last run of each\n", Records(), kKey);
  PrintRatio("index build vs CREATE INDEX", "build torv", "build sqlite");
  for (ShareMode mode : {ShareMode::kShared, ShareMode::kExclusive}) {
    const std::string use = std::string(", ") + ModeName(mode) + " use";
    // Each ratio looks up the names given to Timer in the benchmarks above, TORV first.
    PrintRatio(("100,000 random seeks" + use).c_str(), Named("seek", mode), "seek sqlite");
    PrintRatio(("full walk in key order" + use).c_str(), Named("walk", mode), "walk sqlite");
    PrintRatio(("1,000 x count, n-th, key number" + use).c_str(), Named("scope", mode), "scope sqlite");
  }
  if (buildPeakKb > 0)
    std::printf("index build peak resident memory: %ld MB (%ld MB before the build) for %.0f MB of keys\n",
                buildPeakKb / 1024, buildBaseKb / 1024, double(Records()) * 45 / 1e6);
  // Removes the table, indexes and database, so the next run writes them all again.
  std::filesystem::remove_all(Dir());
  return 0;
}
