// What the benchmarks of real screens share: data folders built once per
// run, the cases table they open, a screen driven from inside its own
// event loop, the memory the process holds, and the closing report of how
// each piece of work grows with the records.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "data/catalog.h"
#include "data/dbaccess.h"
#include "storage/table.h"
#include "toolkit/dialog.h"

namespace torv::bench {

// Resident memory in kilobytes.
inline long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// Hands the heap's free memory back to the system, so that memory freed
// by building a folder does not hide what the benchmark itself takes.
inline long ResidentBaselineKb() {
  malloc_trim(0);
  return ResidentKb();
}

// `dir`, made by `build` unless an earlier build finished it. The mark is
// written last: a folder whose build was cut short is made again from
// nothing, never measured half full.
inline std::string BuiltFolder(const std::string& dir, const std::function<void()>& build) {
  const std::filesystem::path mark = std::filesystem::path(dir) / ".built";
  if (std::filesystem::exists(mark)) return dir;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  build();
  std::ofstream(mark) << "built\n";
  return dir;
}

// Builds every tag of the catalogue's `table` in `dir`, as the program's
// maintenance builds them.
inline void BuildTags(const std::string& dir, const char* table) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  data::DBOPEN(false, table, "", false);
  for (const data::TagDef& tag : data::FindTable(table)->tags)
    data::ORDBUILD(tag.name, "", tag.key, data::kTagCondition);
  data::DBCLOSE();
  std::filesystem::current_path(home);
}

// The court data of case `i` (from 0), which its deadlines copy.
struct Court {
  std::string court, section, judge, docket;
};
inline Court CaseCourt(int i) {
  static const char* const kCourts[] = {"Tribunale di Milano",        "Tribunale di Bergamo",
                                        "Corte d'Appello di Brescia", "Giudice di Pace di Monza",
                                        "Tribunale di Como",          "Tribunale di Milano - Sez. Lavoro"};
  static const char* const kSections[] = {"I", "II", "III", "IV", "XI"};
  static const char* const kJudges[] = {"Dott. Greco", "Dott.ssa Colombo", "Dott. Ferrari", "Dott.ssa Ricci",
                                        "Dott. Marino"};
  char docket[16];
  std::snprintf(docket, sizeof docket, "%d/%02d", i % 9000 + 1, 20 + i % 10);
  return {kCourts[i % 6], kSections[i % 5], kJudges[i / 6 % 5], docket};
}

// Writes PRATICHE with `n` cases in `dir` and its tags. Codes run in entry
// order, right-aligned as the program numbers them; clients are spread so
// that the list's order is not the entry order.
inline void BuildCases(const std::string& dir, int n) {
  {
    auto t = storage::Table::Create(dir + "/PRATICHE.DBF", data::FindTable("PRATICHE")->fields);
    const int code = t->FieldIndex("CODICE"), client = t->FieldIndex("CLIENTE"),
              opponent = t->FieldIndex("CONTROP"), subject = t->FieldIndex("OGGETTO"),
              court = t->FieldIndex("FORO"), section = t->FieldIndex("SEZIONE"),
              judge = t->FieldIndex("MAGISTRATO"), docket = t->FieldIndex("RUOLO");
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
      const Court c = CaseCourt(i);
      t->PutText(court, c.court);
      t->PutText(section, c.section);
      t->PutText(judge, c.judge);
      t->PutText(docket, c.docket);
    }
    t->Close();
  }
  BuildTags(dir, "PRATICHE");
}

// Runs a screen with `open` and calls `act` from inside its event loop as
// soon as its dialog, titled `title`, is up; `act` closes it. Any other
// modal window (an error box) is closed and fails the benchmark, as does a
// screen that never comes: nothing here may wait on a person.
inline void DriveScreen(benchmark::State& state, const QString& title, const std::function<void()>& open,
                        const std::function<void(toolkit::TDialog&)>& act) {
  QWidget* screen = nullptr;
  std::string other;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == screen || !w->isVisible()) return;
    auto* d = qobject_cast<toolkit::TDialog*>(w);
    if (!screen && d && d->windowTitle() == title) {
      screen = d;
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
  open();
  poll.stop();
  if (!screen && other.empty()) other = "the screen \"" + title.toStdString() + "\" never came";
  if (!other.empty()) state.SkipWithError(other.c_str());
}

// Reports the per-iteration times side by side at the end: each scaling
// compares a benchmark over 1,000,000 records with the same over 1,000,
// and should stay near 1, or something reads more than it shows; each
// timing prints one run's time as it is.
class ScalingReporter : public benchmark::ConsoleReporter {
 public:
  struct Scaling {
    const char* benchmark;
    const char* more;  // arguments after the record count
    const char* what;
  };
  struct Timing {
    const char* run;  // name and arguments, as "BM_Name/1000000"
    const char* what;
  };

  explicit ScalingReporter(std::vector<Scaling> scalings, std::vector<Timing> timings = {})
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),  // no colour codes in a log
        scalings_(std::move(scalings)),
        timings_(std::move(timings)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        seconds_[r.run_name.function_name + "/" + r.run_name.args] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const Scaling& s : scalings_) {
      const double small = seconds_[std::string(s.benchmark) + "/1000" + s.more];
      const double large = seconds_[std::string(s.benchmark) + "/1000000" + s.more];
      if (small > 0 && large > 0) std::printf("%s: ratio %.2f\n", s.what, large / small);
    }
    for (const Timing& t : timings_) {
      const double s = seconds_[t.run];
      if (s > 0) std::printf("%s: %.3f ms\n", t.what, s * 1000);
    }
  }

 private:
  std::vector<Scaling> scalings_;
  std::vector<Timing> timings_;
  std::map<std::string, double> seconds_;
};

// The whole run of a screen benchmark program: Qt off screen unless the
// environment says otherwise, the benchmarks reported by `reporter`, and
// at the end the program's data folders (under `dirPrefix`) removed.
inline int RunScreenBenchmarks(int argc, char** argv, const char* dirPrefix, ScalingReporter& reporter) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(Dir(dirPrefix));
  return 0;
}

}  // namespace torv::bench
