// The party registry's browse over 1,000 and 1,000,000 parties: opening
// the table with its index, the first paint, the jump to the end and a
// page up from there. The work must not grow with the table, nor the
// memory: the browse reads only the rows it shows.
//
//   TORV_BENCH_DIR   folder for the files (default: the temp folder)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/bench_util.h"
#include "data/catalog.h"
#include "data/dbaccess.h"
#include "storage/index.h"
#include "storage/table.h"
#include "toolkit/wbrowse.h"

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

// Reports the per-iteration times side by side.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double small = times_["BM_RegistryBrowse/1000/min_time:2.000"];
    const double large = times_["BM_RegistryBrowse/1000000/min_time:2.000"];
    if (small > 0)
      std::printf("\nopen, paint, end, page up: 1,000,000 parties vs 1,000: ratio %.2f\n", large / small);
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
  return 0;
}
