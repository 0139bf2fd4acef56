// The deadlines over 1,000 and 1,000,000 records: the real deadline list
// of one case and the real agenda of every case, each from its opening to
// its close (first paint, jump to the end, page up), and a month of the
// agenda picked in an open agenda, by its index range as the program
// does it and, for comparison, by a view that scans the whole table into
// a temporary index. The lists must take about as long over a million
// deadlines as over a thousand, and hold no more memory: a case's list
// reads only its own keys, the agenda only the rows it shows. The view
// shows why a period is a range of keys: its scan grows with the table.
// Last, the agenda's print-out of 1,000 and 10,000 deadlines, built and
// previewed.
//
//   TORV_BENCH_DIR   folder for the files (default: the temp folder)
#include <benchmark/benchmark.h>

#include <QApplication>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/screen_bench.h"
#include "data/catalog.h"
#include "data/dbaccess.h"
#include "deadlines/agenda.h"
#include "deadlines/scadenze.h"
#include "storage/table.h"
#include "toolkit/dialog.h"
#include "toolkit/preview.h"
#include "toolkit/printer.h"
#include "toolkit/ids.h"
#include "toolkit/wbrowse.h"
#include "util/date.h"
#include "util/runtemp.h"

namespace {

using namespace torv;

using bench::ResidentBaselineKb;
using bench::ResidentKb;

// Deadlines per case: a long-running lawsuit's worth.
constexpr int kPerCase = 100;
// The ten years the deadlines fall in.
constexpr int kFirstYear = 2020, kYears = 10;

// The month picked in the agenda: in the middle of the ten years. Made
// when called: a Date made before main can be made before the date code's
// own constants are, and then lands in the wrong century.
Date MonthFrom() { return Date::FromYmd(2025, 1, 1); }
Date MonthTo() { return Date::FromYmd(2025, 1, 31); }

// Writes SCADENZE with `n` deadlines spread evenly over the cases 1 to
// `cases`, in the order an office enters them: cases interleaved, dates
// scattered over the ten years (on working days, as the program moves
// them), a third without a time.
void BuildDeadlines(const std::string& dir, int n, int cases) {
  static const char* const kActivities[] = {
      "Prima udienza di comparizione",          "Udienza di trattazione",
      "Udienza di precisazione delle conclusioni", "Deposito memoria ex art. 171-ter c.p.c.",
      "Deposito comparsa conclusionale",        "Deposito memoria di replica",
      "Termine per proporre appello",           "Notifica atto di citazione",
      "Iscrizione a ruolo",                     "Deposito ricorso per decreto ingiuntivo",
      "Termine opposizione a decreto ingiuntivo", "Udienza di giuramento del CTU",
      "Udienza di discussione",                 "Deposito note scritte",
      "Pagamento contributo unificato",         "Incontro con il cliente",
  };
  constexpr int kActivityCount = int(std::size(kActivities));
  // Every day's key text, worked out once rather than a million times.
  const Date first = Date::FromYmd(kFirstYear, 1, 1);
  const int days = int(Date::FromYmd(kFirstYear + kYears, 1, 1).DaysSince(first));
  std::vector<std::string> dtos(days);
  for (int k = 0; k < days; ++k) dtos[k] = deadlines::DATA(first.AddDays(k), 1).Dtos();
  std::vector<bench::Court> courts(cases);
  std::vector<std::string> codes(cases);
  for (int c = 0; c < cases; ++c) {
    courts[c] = bench::CaseCourt(c);
    char code[16];
    std::snprintf(code, sizeof code, "%10d", c + 1);
    codes[c] = code;
  }

  auto t = storage::Table::Create(dir + "/SCADENZE.DBF", data::FindTable("SCADENZE")->fields);
  const int caseField = t->FieldIndex("PRATICA"), date = t->FieldIndex("DATA"), time = t->FieldIndex("ORA"),
            activity = t->FieldIndex("INCOMBENTE"), court = t->FieldIndex("FORO"),
            section = t->FieldIndex("SEZIONE"), judge = t->FieldIndex("MAGISTRATO"),
            docket = t->FieldIndex("RUOLO");
  for (int i = 0; i < n; ++i) {
    const uint32_t h = uint32_t(i) * 2654435761u;  // scatters without a generator's state
    const int c = i % cases;
    t->Append();
    t->PutText(caseField, codes[c]);
    t->PutDate(date, dtos[h % uint32_t(days)]);
    if (h % 3 != 0) {
      char hhmm[8];
      std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", 8 + int(h >> 8) % 10, int(h >> 12) % 4 * 15);
      t->PutText(time, hhmm);
    }
    t->PutText(activity, kActivities[(h >> 16) % kActivityCount]);
    t->PutText(court, courts[c].court);
    t->PutText(section, courts[c].section);
    t->PutText(judge, courts[c].judge);
    t->PutText(docket, courts[c].docket);
  }
  t->Close();
  bench::BuildTags(dir, "SCADENZE");
}

// A data folder with `n` deadlines and their cases, `kPerCase` each.
std::string Folder(int n) {
  const std::string dir = bench::Dir("torv-agenda-bench") + "/" + std::to_string(n);
  return bench::BuiltFolder(dir, [&] {
    bench::BuildCases(dir, n / kPerCase);
    BuildDeadlines(dir, n, n / kPerCase);
  });
}

// Works in the data folder of `n` deadlines for the life of a scope, and
// counts how much memory the process gained meanwhile.
class InFolder {
 public:
  InFolder(benchmark::State& state, int n) : state_(state) {
    std::filesystem::current_path(Folder(n));
    before_ = ResidentBaselineKb();
  }
  ~InFolder() {
    data::CLOSEALL();
    std::filesystem::current_path(home_);
    state_.counters["rss_growth_kb"] = double(grown_);
  }
  void Measure() { grown_ = std::max(grown_, ResidentKb() - before_); }

 private:
  benchmark::State& state_;
  std::filesystem::path home_ = std::filesystem::current_path();
  long before_ = 0, grown_ = 0;
};

toolkit::TWBrowse& ListBrowse(toolkit::TDialog& d) { return *d.findChild<toolkit::TWBrowse*>(); }

void Paint(QWidget& w) { benchmark::DoNotOptimize(w.grab().toImage().pixel(10, 30)); }

// Paints the list screen, goes to its end and pages up, as someone looking
// for the latest rows would, and closes it. True when End reached row `rows`.
bool EndAndPageUp(toolkit::TDialog& d, int rows, InFolder& folder) {
  toolkit::TWBrowse& browse = ListBrowse(d);
  Paint(d);
  QTest::keyClick(&browse, Qt::Key_End);
  const bool atEnd = browse.Position() == rows;
  Paint(d);
  QTest::keyClick(&browse, Qt::Key_PageUp);
  Paint(d);
  folder.Measure();  // what the open list holds
  QTest::mouseClick(d.Button(toolkit::kIdClose), Qt::LeftButton);
  return atEnd;
}

// The deadline list of a case in the middle, opened from the case standing
// in area 1 as the case list opens it.
void BM_DeadlineList(benchmark::State& state) {
  const int n = int(state.range(0));
  InFolder folder(state, n);
  char code[16];
  std::snprintf(code, sizeof code, "%10d", n / kPerCase / 2 + 1);
  data::WorkAreas::Get().Select(1);
  data::DBOPEN(false, "PRATICHE");
  data::ORDADD("PRACOD");
  if (!data::WorkAreas::Get().Current().Seek(code)) {
    state.SkipWithError("the case is missing");
    return;
  }
  for (auto _ : state) {
    bool atEnd = false, ownCase = false;
    bench::DriveScreen(state, "Scadenze", [] { deadlines::SCADENZE(); }, [&](toolkit::TDialog& d) {
      atEnd = EndAndPageUp(d, kPerCase, folder);
      ownCase = ListBrowse(d).workArea().GetText("PRATICA") == code;
    });
    if (state.error_occurred()) break;
    if (!atEnd || !ownCase) {
      state.SkipWithError("the list is not the case's deadlines");
      break;
    }
    folder.Measure();  // and what stays after it
  }
}
BENCHMARK(BM_DeadlineList)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Agenda(benchmark::State& state) {
  const int n = int(state.range(0));
  InFolder folder(state, n);
  for (auto _ : state) {
    bool atEnd = false;
    bench::DriveScreen(state, "Agenda", [] { deadlines::agenda::AGENDA(); },
                       [&](toolkit::TDialog& d) { atEnd = EndAndPageUp(d, n, folder); });
    if (state.error_occurred()) break;
    if (!atEnd) {
      state.SkipWithError("End did not reach the last deadline");
      break;
    }
    folder.Measure();
  }
}
BENCHMARK(BM_Agenda)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Inside one open agenda, each iteration limits it to the month with
// `apply` and repaints; `clear` then shows every deadline again, untimed.
// The first row must be in the month.
void PickMonth(benchmark::State& state, const std::function<void()>& apply, const std::function<void()>& clear) {
  const int n = int(state.range(0));
  InFolder folder(state, n);
  int64_t rows = 0;
  bench::DriveScreen(state, "Agenda", [] { deadlines::agenda::AGENDA(); }, [&](toolkit::TDialog& d) {
    toolkit::TWBrowse& browse = ListBrowse(d);
    data::WorkArea& area = browse.workArea();
    Paint(browse);
    for (auto _ : state) {
      {
        data::AreaSelection select(area.number());
        apply();
      }
      browse.Stabilize(false);
      Paint(browse);
      state.PauseTiming();
      const Date first = area.Eof() ? Date() : std::get<Date>(area.Get("DATA"));
      const bool inMonth = browse.Position() == 1 && !first.empty() && MonthFrom() <= first && first <= MonthTo();
      rows = browse.LogicLen();
      folder.Measure();
      {
        data::AreaSelection select(area.number());
        clear();
      }
      browse.Stabilize(false);
      state.ResumeTiming();
      if (!inMonth) {
        state.SkipWithError("the first row is not in the month");
        break;
      }
    }
    QTest::mouseClick(d.Button(toolkit::kIdClose), Qt::LeftButton);
  });
  state.counters["month_rows"] = double(rows);
}

// The month by the index range of the date order, as the program limits
// the agenda to a period.
void BM_AgendaPeriod(benchmark::State& state) {
  PickMonth(
      state, [] { deadlines::agenda::SetPeriod(MonthFrom(), MonthTo()); },
      [] { deadlines::agenda::SetPeriod(std::nullopt, std::nullopt); });
}
BENCHMARK(BM_AgendaPeriod)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same month by a view: every record read and tested, the kept ones
// sorted into a temporary index.
void BM_AgendaView(benchmark::State& state) {
  PickMonth(
      state,
      [] {
        data::WorkArea& w = data::WorkAreas::Get().Current();
        const Date from = MonthFrom(), to = MonthTo();
        data::DBSETVIEW(
            [&] {
              const Date d = std::get<Date>(w.Get("DATA"));
              return from <= d && d <= to;
            },
            "DATA >= " + from.ToText() + " .AND. DATA <= " + to.ToText());
      },
      [] { data::DBCLEARVIEW(); });
}
BENCHMARK(BM_AgendaView)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The agenda's print-out of every deadline, with its cases, built for the
// virtual A4 printer and shown in the preview (first page painted): about
// 1,250 pages for 10,000 deadlines. Pages go to files as they are made, so
// the memory held must not grow with them.
void BM_AgendaPrint(benchmark::State& state) {
  const int n = int(state.range(0));
  InFolder folder(state, n);
  if (!StartRunTemp(std::filesystem::temp_directory_path().string())) {
    state.SkipWithError("no run folder");
    return;
  }
  size_t pages = 0;
  toolkit::TPreview::SetShowHook([&](toolkit::TPrinter& p) {
    pages = p.pages().size();
    toolkit::TPreview preview(p, nullptr);
    preview.resize(1024, 768);
    preview.show();
    QApplication::processEvents();
    preview.pageControl()->repaint();
    folder.Measure();
  });
  data::DBOPEN(false, "SCADENZE");
  data::ORDADD("SCADAT");
  for (auto _ : state) deadlines::agenda::STAMPA();
  toolkit::TPreview::SetShowHook({});
  EndRunTemp();
  state.counters["pages"] = double(pages);
}
BENCHMARK(BM_AgendaPrint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The virtual A4 printer, whatever this machine has installed.
  setenv("CUPS_SERVER", "/nonexistent/torv-bench-without-cups.sock", 1);
  bench::ScalingReporter reporter(
      {
          {"BM_DeadlineList", "",
           "a case's deadline list open, paint, end, page up, close: 1,000,000 deadlines vs 1,000"},
          {"BM_Agenda", "", "agenda open, paint, end, page up, close: 1,000,000 deadlines vs 1,000"},
          {"BM_AgendaPeriod", "", "one month of the agenda by its index range: 1,000,000 deadlines vs 1,000"},
      },
      {
          {"BM_AgendaPeriod/1000000", "one month of the agenda by its index range, 1,000,000 deadlines"},
          {"BM_AgendaView/1000000", "the same month by a view (a scan of the table), 1,000,000 deadlines"},
          {"BM_AgendaPrint/10000", "the agenda printed and previewed, 10,000 deadlines"},
      });
  return bench::RunScreenBenchmarks(argc, argv, "torv-agenda-bench", reporter);
}
