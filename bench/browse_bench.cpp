// Browsing over 1,000 and 1,000,000 records: the party registry's browse
// (open the table with its index, first paint, jump to the end, page up),
// the real case list screen doing the same from its opening to its close,
// and the case list's search by client typed one key at a time. The work
// must not grow with the table, nor the memory: a browse reads only the
// rows it shows, a search only the index pages down to its key.
//
//   TORV_BENCH_DIR   folder for the files (default: the temp folder)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/bench_util.h"
#include "bench/screen_bench.h"
#include "cases/pratiche.h"
#include "data/catalog.h"
#include "data/dbaccess.h"
#include "storage/index.h"
#include "storage/table.h"
#include "toolkit/dialog.h"
#include "toolkit/ids.h"
#include "toolkit/wbrowse.h"
#include "util/text.h"

namespace {

using namespace torv;

using bench::ResidentBaselineKb;
using bench::ResidentKb;

// A folder holding SCHEDE with `n` parties and its index.
std::string Folder(int n) {
  const std::string dir = bench::Dir("torv-browse-bench") + "/" + std::to_string(n);
  return bench::BuiltFolder(dir, [&] {
    const data::TableDef& def = *data::FindTable("SCHEDE");
    auto t = storage::Table::Create(dir + "/SCHEDE.DBF", def.fields);
    const int ragsoc = t->FieldIndex("RAGSOC"), city = t->FieldIndex("LOCALITA");
    for (int i = 0; i < n; ++i) {
      t->Append();
      char name[40];
      std::snprintf(name, sizeof name, "PARTE %08d SRL", int((int64_t(i) * 7919) % n));
      t->PutText(ragsoc, name);
      t->PutText(city, "MILANO");
    }
    storage::Index::Create(dir + "/SCHEDE.NTX", *t, "SCHEDE", "ragsoc", "!DELETED()");
    t->Close();
  });
}

void BM_RegistryBrowse(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string dir = Folder(n);
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const long before = ResidentBaselineKb();
  long grown = 0;
  for (auto _ : state) {
    data::DBOPEN(false, "SCHEDE");
    data::ORDADD("SCHEDE");
    {
      toolkit::TWBrowse browse;
      browse.aHeaders = {"NOMINATIVO"};
      browse.aColSizes = {0};
      browse.bLine = [] {
        return toolkit::BrowseLine{QString::fromLatin1(data::WorkAreas::Get().Current().GetText("RAGSOC"))};
      };
      browse.resize(600, 480);
      browse.show();
      browse.Stabilize(false);
      benchmark::DoNotOptimize(browse.grab().toImage().pixel(10, 30));
      browse.GoBottom();
      benchmark::DoNotOptimize(browse.grab().toImage().pixel(10, 30));
      browse.PageUp();
      benchmark::DoNotOptimize(browse.grab().toImage().pixel(10, 30));
    }
    data::CLOSEALL();
    grown = std::max(grown, ResidentKb() - before);
  }
  std::filesystem::current_path(home);
  state.counters["rss_growth_kb"] = double(grown);
}
BENCHMARK(BM_RegistryBrowse)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A folder holding PRATICHE with `n` cases and its two index files.
std::string CaseFolder(int n) {
  const std::string dir = bench::Dir("torv-browse-bench") + "/cases-" + std::to_string(n);
  return bench::BuiltFolder(dir, [&] { bench::BuildCases(dir, n); });
}

void DriveCaseList(benchmark::State& state, const std::function<void(toolkit::TDialog&)>& act) {
  bench::DriveScreen(state, "Pratiche", [] { cases::PRATICHE(); }, act);
}

toolkit::TWBrowse& CaseBrowse(toolkit::TDialog& d) { return *d.findChild<toolkit::TWBrowse*>(); }

// What another workstation's change of a table does to this one's index
// caches: the counter in each index header moves, so every cached page and
// count of the file is dropped at its next read.
void AnnounceChangeElsewhere(const std::string& dir) {
  for (const char* name : {"PRACLI.NTX", "PRACOD.NTX"}) {
    std::fstream f(dir + "/" + name, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char b[4];
    f.seekg(8);
    f.read(reinterpret_cast<char*>(b), 4);
    uint32_t counter = (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]) + 1;
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(counter >> (24 - 8 * i));
    f.seekp(8);
    f.write(reinterpret_cast<char*>(b), 4);
  }
}

// Second argument 1: another workstation changed the cases before each
// open, so the list counts its keys afresh (the first open of a session is
// the same); 0: nobody did, as between two opens of a quiet afternoon.
void BM_CaseList(benchmark::State& state) {
  const int n = int(state.range(0));
  const bool changedElsewhere = state.range(1) != 0;
  const std::string dir = CaseFolder(n);
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const long before = ResidentBaselineKb();
  long grown = 0;
  for (auto _ : state) {
    if (changedElsewhere) {
      state.PauseTiming();
      AnnounceChangeElsewhere(dir);
      state.ResumeTiming();
    }
    bool atEnd = false;
    DriveCaseList(state, [&](toolkit::TDialog& d) {
      toolkit::TWBrowse& browse = CaseBrowse(d);
      benchmark::DoNotOptimize(d.grab().toImage().pixel(10, 30));
      QTest::keyClick(&browse, Qt::Key_End);
      atEnd = browse.Position() == n;
      benchmark::DoNotOptimize(d.grab().toImage().pixel(10, 30));
      QTest::keyClick(&browse, Qt::Key_PageUp);
      benchmark::DoNotOptimize(d.grab().toImage().pixel(10, 30));
      grown = std::max(grown, ResidentKb() - before);  // what the open list holds
      QTest::mouseClick(d.Button(toolkit::kIdClose), Qt::LeftButton);
    });
    if (state.error_occurred()) break;
    if (!atEnd) {
      state.SkipWithError("End did not reach the last case");
      break;
    }
    grown = std::max(grown, ResidentKb() - before);  // and what stays after it
  }
  std::filesystem::current_path(home);
  state.counters["rss_growth_kb"] = double(grown);
}
BENCHMARK(BM_CaseList)
    ->Args({1000, 0})
    ->Args({1000000, 0})
    ->Args({1000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// One iteration types a client that sorts in the middle of the list, one
// key at a time, each key with the repaint it causes; Home before each
// starts a new search, untimed.
void BM_CaseSearch(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string dir = CaseFolder(n);
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  char typed[24];
  std::snprintf(typed, sizeof typed, "CLIENTE %08d", n / 2);
  const std::string wanted = std::string(typed) + " SRL";
  const int keys = int(std::char_traits<char>::length(typed));
  double keySeconds = 0, slowestKey = 0;
  DriveCaseList(state, [&](toolkit::TDialog& d) {
    toolkit::TWBrowse& browse = CaseBrowse(d);
    for (auto _ : state) {
      state.PauseTiming();
      QTest::keyClick(&browse, Qt::Key_Home);
      QApplication::processEvents();
      state.ResumeTiming();
      for (const char* c = typed; *c; ++c) {
        const auto start = std::chrono::steady_clock::now();
        QTest::keyClick(&browse, *c);
        QApplication::processEvents();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        keySeconds += s;
        slowestKey = std::max(slowestKey, s);
      }
      state.PauseTiming();
      const bool found = TrimRight(browse.workArea().GetText("CLIENTE")) == wanted;
      state.ResumeTiming();
      if (!found) {
        state.SkipWithError(("the search did not reach " + wanted).c_str());
        break;
      }
    }
    QTest::mouseClick(d.Button(toolkit::kIdClose), Qt::LeftButton);
  });
  std::filesystem::current_path(home);
  if (state.iterations() > 0) {
    state.counters["keys"] = keys;
    state.counters["per_key_ms"] = keySeconds * 1000 / double(state.iterations() * keys);
    state.counters["slowest_key_ms"] = slowestKey * 1000;
  }
}
BENCHMARK(BM_CaseSearch)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Each of these takes about as long over a million records as over a
  // thousand, or something reads more than it shows.
  bench::ScalingReporter reporter({
      {"BM_RegistryBrowse", "", "open, paint, end, page up: 1,000,000 parties vs 1,000"},
      {"BM_CaseList", "/0", "case list open, paint, end, page up, close: 1,000,000 cases vs 1,000"},
      {"BM_CaseList", "/1",
       "the same, each open after a change elsewhere (keys counted afresh): 1,000,000 cases vs 1,000"},
      {"BM_CaseSearch", "", "case list search typed key by key: 1,000,000 cases vs 1,000"},
  });
  return bench::RunScreenBenchmarks(argc, argv, "torv-browse-bench", reporter);
}
