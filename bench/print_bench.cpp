// Print-outs of 100 and 1,000 pages of text: building the pages, turning
// pages in the preview, writing the PDF. Pages live on disk and only the
// page shown is in memory, so the resident memory of each must not grow
// with the page count. Targets for 1,000 pages: build under 5 s, a page
// turn under 50 ms, the PDF under 10 s.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QKeyEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "toolkit/preview.h"
#include "toolkit/printer.h"
#include "util/printgrid.h"
#include "util/runtemp.h"

namespace torv {
namespace {

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// A full page: a header, 56 lines of two columns, a footer.
void BuildDocument(toolkit::TPrinter& p, int pages) {
  const PrintFont regular{"Arial", 10, false}, bold{"Arial", 10, true};
  for (int n = 1; n <= pages; ++n) {
    p.StartPage();
    SayHeader(std::string("STAMPA DI PROVA"), p, regular);
    for (int line = 0; line < 56; ++line) {
      PRINTTXT({"Voce " + std::to_string(n * 100 + line)}, p, {.font = bold});
      PRINTTXT({"Onorario per l'attivit\xE0 svolta in udienza"}, p, {.column = 20, .font = regular});
      PRINTTXT({"1.234,50"}, p, {.column = 60, .right = true, .font = regular});
    }
    SayFooter(p, regular);
    p.EndPage();
  }
}

void BM_BuildDocument(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  malloc_trim(0);
  const long before = ResidentKb();
  for (auto _ : state) {
    toolkit::TPrinter p("Stampa di prova");
    BuildDocument(p, pages);
    p.End();
  }
  state.counters["resident_growth_kb"] = static_cast<double>(ResidentKb() - before);
}
BENCHMARK(BM_BuildDocument)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PageTurn(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  toolkit::TPrinter p("Stampa di prova");
  BuildDocument(p, pages);
  malloc_trim(0);
  const long before = ResidentKb();
  {
    toolkit::TPreview preview(p, nullptr);
    preview.resize(1024, 768);
    preview.show();
    QApplication::processEvents();
    int turned = 0;
    for (auto _ : state) {
      const int key = (turned++ / (pages - 1)) % 2 == 0 ? Qt::Key_PageDown : Qt::Key_PageUp;
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(preview.pageControl(), &press);
      preview.pageControl()->repaint();  // the page read from its file and painted
    }
    state.counters["resident_growth_kb"] = static_cast<double>(ResidentKb() - before);
  }
  p.End();
}
BENCHMARK(BM_PageTurn)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_WritePdf(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  toolkit::TPrinter p("Stampa di prova");
  BuildDocument(p, pages);
  const std::string file = ACS_TEMP() + "bench.pdf";
  malloc_trim(0);
  const long before = ResidentKb();
  for (auto _ : state) {
    p.SavePDF(file);
  }
  state.counters["resident_growth_kb"] = static_cast<double>(ResidentKb() - before);
  state.counters["pdf_kb"] = static_cast<double>(std::filesystem::file_size(file) / 1024);
  p.End();
}
BENCHMARK(BM_WritePdf)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace torv

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The virtual A4 printer, whatever this machine has installed.
  setenv("CUPS_SERVER", "/nonexistent/torv-bench-without-cups.sock", 1);
  // The PDF is written, not opened: no viewer on the way.
  setenv("PATH", "/nonexistent", 1);
  QApplication app(argc, argv);
  if (!torv::StartRunTemp(std::filesystem::temp_directory_path().string())) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  torv::EndRunTemp();
  return 0;
}
