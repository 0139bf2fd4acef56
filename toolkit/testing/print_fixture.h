// A data folder with the screens' tables as the current folder, a run
// folder for the page files, the scripted Ui, no printer chosen and the
// page grid at the top of a page: where print-outs are tested. GUI tests
// see no installed printer unless they start their own scheduler, so pages
// are built for the virtual A4 printer at 600 dpi.
#pragma once

#include <string>

#include "toolkit/printer.h"
#include "toolkit/testing/screen_fixture.h"
#include "util/printgrid.h"
#include "util/runtemp.h"

namespace torv::testing {

// Over any fixture of the screens' data folder (`Base`, a ScreenTest).
template <typename Base>
class PrintTestOf : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    toolkit::ResetPrinterChoiceForTesting();
    ASSERT_TRUE(StartRunTemp(this->dir_.string()));
    SETPROW(0);
  }
  void TearDown() override {
    EndRunTemp();
    Base::TearDown();
  }
  // A print-out of `pages` pages, each with "Pagina n" on its first line.
  static void PrintPages(toolkit::TPrinter& p, int pages) {
    for (int n = 1; n <= pages; ++n) {
      p.StartPage();
      PRINTTXT({"Pagina " + std::to_string(n)}, p);
      p.EndPage();
    }
  }
};

class PrintTest : public PrintTestOf<ScreenTest> {};

}  // namespace torv::testing
