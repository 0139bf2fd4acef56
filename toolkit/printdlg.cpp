/*
 * Builds the print dialog over a recorded document and then runs the print job it asks for.
 * AskPrint loads the PRINT dialog resource and binds its printer combo, range buttons and first,
 * last and copies fields to local numbers. It turns the confirmed choices into a PrintRequest with
 * a 1-based page range. PrintPages opens the named printer and shows the progress box. It then
 * replays each recorded page file through one QPainter, copy by copy, scaling the document's
 * printable pixels onto the target's.
 */
#include "toolkit/printdlg.h"

#include <QComboBox>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>

#include "toolkit/dialog.h"
#include "toolkit/ids.h"
#include "toolkit/printer.h"
#include "toolkit/tget.h"
#include "util/gui/qtext.h"
#include "util/popmsg.h"
#include "util/ui.h"

namespace torv::toolkit {

namespace {

enum : int { kPrinter = 101, kAll = 102, kCurrent = 103, kSelection = 104, kFirst = 105, kLast = 106, kCopies = 107 };

// Truncates toward zero, so a field holding 2.9 counts as page 2.
int Whole(const Number& n) { return static_cast<int>(n.value); }

}  // namespace

std::optional<PrintRequest> AskPrint(QWidget* parent, const TPrinter& document, int current) {
  auto dlg = TDialog::FromResource("PRINT", parent);
  if (!dlg) return std::nullopt;
  if (parent) dlg->move(parent->geometry().topLeft() + QPoint(50, 50));
  dlg->SetAskOnCancel(false);
  const int count = static_cast<int>(document.pages().size());

  auto* printers = dlg->ControlAs<QComboBox>(kPrinter);
  FillCombo(printers, ADEVNAMES(), document.model());
  // The lambda is false while the combo shows the empty entry that ADEVNAMES puts first.
  dlg->AddControl(printers, [printers] { return !printers->currentText().isEmpty(); });

  auto* all = dlg->ControlAs<QRadioButton>(kAll);
  auto* selection = dlg->ControlAs<QRadioButton>(kSelection);
  all->setChecked(true);
  // The range starts as the whole document: with 5 pages the fields show 1 and 5.
  Number first{1}, last{static_cast<double>(count)}, copies{1};
  auto selecting = [selection] { return selection->isChecked(); };
  TGet* from = dlg->Redefine(kFirst, Bind(first), "9999");
  TGet* to = dlg->Redefine(kLast, Bind(last), "9999");
  TGet* copiesField = dlg->Redefine(kCopies, Bind(copies), "999");
  from->SetWhen(selecting);
  to->SetWhen(selecting);
  // The range checks bind only while the selection button is checked. From must lie in 1..count
  // and To in From..count, so with 5 pages 2..4 passes and 4..2 fails on To.
  from->SetValid([&, count](TGet&) { return !selecting() || (Whole(first) >= 1 && Whole(first) <= count); });
  to->SetValid([&, count](TGet&) { return !selecting() || (Whole(last) >= Whole(first) && Whole(last) <= count); });
  copiesField->SetValid([&](TGet&) { return Whole(copies) >= 1; });
  // Toggling any range button re-evaluates the when-clauses, so the first and last fields follow
  // the selection button.
  for (int id : {kAll, kCurrent, kSelection})
    QObject::connect(dlg->ControlAs<QRadioButton>(id), &QRadioButton::toggled, dlg.get(), [d = dlg.get()] { d->EvalWhen(); });
  dlg->ConfirmButton(kIdConfirm);
  dlg->CancelButton(kIdCancel);
  if (!dlg->Activate()) return std::nullopt;

  PrintRequest request;
  request.printer = gui::FromQ(printers->currentText());
  request.copies = Whole(copies);
  // Selection takes the typed range, Current the page shown, and otherwise all pages 1..count.
  if (selection->isChecked()) {
    request.first = Whole(first);
    request.last = Whole(last);
  } else if (dlg->ControlAs<QRadioButton>(kCurrent)->isChecked()) {
    request.first = request.last = current;
  } else {
    request.first = 1;
    request.last = count;
  }
  return request;
}

// Each copy loops the whole range, so 2 copies of pages 3..4 print 3, 4, 3, 4. A page file that
// cannot be loaded still takes a sheet, left blank.
void PrintPages(const TPrinter& document, const PrintRequest& request) {
  std::unique_ptr<QPrinter> target = OpenPrinter(request.printer);
  if (!target) {
    POPMSG("Impossibile trovare la stampante " + request.printer + ".", kMsgInfo);
    return;
  }
  target->setDocName(gui::ToQ(document.document()));
  target->setCopyCount(1);  // the copies are whole runs of the range, sent by us
  PopMsgArgs box;
  box.printBox = true;
  POPMSG(box);
  QPainter painter;
  if (!painter.begin(target.get())) {
    // The bare POPMSG() closes the progress box before the error is shown.
    POPMSG();
    POPMSG("Impossibile trovare la stampante " + request.printer + ".", kMsgInfo);
    return;
  }
  // Scales from the document's device pixels to the target's: a document 4800 pixels wide onto a
  // 2400-pixel target gives sx 0.5.
  const double sx = target->width() / document.HorzRes();
  const double sy = target->height() / document.VertRes();
  bool firstPage = true;
  for (int copy = 0; copy < request.copies; ++copy) {
    for (int n = request.first; n <= request.last; ++n) {
      PopMsgArgs next;
      next.nextPage = true;
      POPMSG(next);
      // newPage only between sheets, so no blank sheet precedes the first page.
      if (!firstPage) target->newPage();
      firstPage = false;
      if (std::optional<RecordedPage> page = LoadPage(document.pages()[n - 1])) {
        // save/restore keeps one page's scale from compounding onto the next.
        painter.save();
        painter.scale(sx, sy);
        PlayPage(*page, painter);
        painter.restore();
      }
    }
  }
  painter.end();
  POPMSG();
}

}  // namespace torv::toolkit
