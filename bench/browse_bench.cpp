// Browsing over 1,000 and 1,000,000 records: the party registry's browse
// (open the table with its index, first paint, jump to the end, page up),
// the real case list screen doing the same from its opening to its close,
// and the case list's search by client typed one key at a time. The work
// must not grow with the table, nor the memory: a browse reads only the
// rows it shows, a search only the index pages down to its key.
//
//   TORV_BENCH_DIR   folder for the files (default: the temp folder)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "bench/bench_util.h"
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

// Resident memory in kilobytes.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// Hands the heap's free memory back to the system, so that memory freed
// by building a folder does not hide what the benchmark itself takes.
long ResidentBaselineKb() {
  malloc_trim(0);
  return ResidentKb();
}

// A folder holding SCHEDE with `n` parties and its index.
std::string Folder(int n) {
  const std::string dir = bench::Dir("torv-browse-bench") + "/" + std::to_string(n);
  if (std::filesystem::exists(dir + "/SCHEDE.NTX")) return dir;
  std::filesystem::create_directories(dir);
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
  return dir;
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

// A folder holding PRATICHE with `n` cases and its two index files, built
// as the program's maintenance builds them. Codes run in entry order;
// clients are spread so that the list's order is not the entry order.
std::string CaseFolder(int n) {
  const std::string dir = bench::Dir("torv-browse-bench") + "/cases-" + std::to_string(n);
  if (std::filesystem::exists(dir + "/PRACOD.NTX")) return dir;
  std::filesystem::create_directories(dir);
  const data::TableDef& def = *data::FindTable("PRATICHE");
  {
    auto t = storage::Table::Create(dir + "/PRATICHE.DBF", def.fields);
    const int code = t->FieldIndex("CODICE"), client = t->FieldIndex("CLIENTE"),
              opponent = t->FieldIndex("CONTROP"), subject = t->FieldIndex("OGGETTO");
    for (int i = 0; i < n; ++i) {
      t->Append();
      char text[64];
      std::snprintf(text, sizeof text, "%10d", i + 1);
      t->PutText(code, text);
      std::snprintf(text, sizeof text, "CLIENTE %08d SRL", int((int64_t(i) * 7919) % n));
      t->PutText(client, text);
      std::snprintf(text, sizeof text, "CONTROPARTE %06d SPA", int((int64_t(i) * 104729) % n));
      t->PutText(opponent, text);
      std::snprintf(text, sizeof text, "Recupero credito, fattura n. %d", i % 5000 + 1);
      t->PutText(subject, text);
    }
    t->Close();
  }
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  data::DBOPEN(false, "PRATICHE", "", false);
  for (const data::TagDef& tag : def.tags) data::ORDBUILD(tag.name, "", tag.key, data::kTagCondition);
  data::DBCLOSE();
  std::filesystem::current_path(home);
  return dir;
}

// Runs the case list and calls `act` from inside its event loop as soon as
// it is up; `act` closes it. Any other modal window (an error box) is
// closed and fails the benchmark, as does a list that never comes: nothing
// here may wait on a person.
void DriveCaseList(benchmark::State& state, const std::function<void(toolkit::TDialog&)>& act) {
  QWidget* list = nullptr;
  std::string other;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == list || !w->isVisible()) return;
    auto* d = qobject_cast<toolkit::TDialog*>(w);
    if (!list && d && d->windowTitle() == "Pratiche") {
      list = d;
      act(*d);
      return;
    }
    if (other.empty()) {
      other = "a window showed up: ";
      other += w->windowTitle().toStdString();
    }
    if (auto* box = qobject_cast<QDialog*>(w)) box->done(QDialog::Rejected);
    else w->hide();
  });
  poll.start();
  cases::PRATICHE();
  poll.stop();
  if (!list && other.empty()) other = "the case list never came";
  if (!other.empty()) state.SkipWithError(other.c_str());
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

// Reports the per-iteration times side by side: each of these takes about
// as long over a million records as over a thousand, or something reads
// more than it shows.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times_[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    struct Scaling {
      const char* benchmark;
      const char* more;  // arguments after the record count
      const char* what;
    };
    static constexpr Scaling kScalings[] = {
        {"BM_RegistryBrowse", "", "open, paint, end, page up: 1,000,000 parties vs 1,000"},
        {"BM_CaseList", "/0", "case list open, paint, end, page up, close: 1,000,000 cases vs 1,000"},
        {"BM_CaseList", "/1",
         "the same, each open after a change elsewhere (keys counted afresh): 1,000,000 cases vs 1,000"},
        {"BM_CaseSearch", "", "case list search typed key by key: 1,000,000 cases vs 1,000"},
    };
    std::printf("\n");
    for (const Scaling& s : kScalings) {
      const double small = times_[std::string(s.benchmark) + "/1000" + s.more];
      const double large = times_[std::string(s.benchmark) + "/1000000" + s.more];
      if (small > 0 && large > 0) std::printf("%s: ratio %.2f\n", s.what, large / small);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(bench::Dir("torv-browse-bench"));
  return 0;
}
