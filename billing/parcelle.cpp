/*
 * Shows and edits the fee note lines of one case. ListScreen::Run lists the PARCELLE table limited
 * to the case's code; its editing buttons call PARCELLA, the space key calls FATTURATA and the
 * print button hands the case to STAMPA. PARCELLA copies the current record into locals, lets the
 * PARCELLA dialog edit them through bindings, and writes them back with data::WriteRecord only
 * when EditCycle accepts. Both writers act on whichever work area is selected when they are
 * called.
 */
#include "billing/parcelle.h"

#include <QCheckBox>

#include "billing/stampa.h"
#include "data/records.h"
#include "registry/lib.h"
#include "toolkit/dialog.h"
#include "toolkit/listscreen.h"
#include "toolkit/wbrowse.h"
#include "util/text.h"

namespace torv::billing {

namespace {

using data::WorkArea;

// Control id of the print button added to the list's buttons.
constexpr int kPrint = 205;

WorkArea& Current() { return data::WorkAreas::Get().Current(); }

// A check box of the editor that follows `value`.
void BindCheck(toolkit::TDialog& dialog, int id, bool& value) {
  // The toggled handler writes through a reference to `value`, so the bool must outlive the
  // dialog; PARCELLA's locals last until after EditCycle returns.
  auto* check = dialog.ControlAs<QCheckBox>(id);
  check->setChecked(value);
  QObject::connect(check, &QCheckBox::toggled, &dialog, [&value](bool on) { value = on; });
  dialog.AddControl(check);
}

}  // namespace

bool PARCELLA(bool add, const cases::Case& owner, QWidget* parent) {
  WorkArea& area = Current();
  if (!add && area.Eof()) return false;

  std::string description;
  Value amount;
  bool taxable = true, billed = false;  // a new line is subject to VAT and not billed
  // Taken before the dialog opens and handed to WriteRecord with `add`.
  const uint32_t record = area.Recno();
  data::Protected([&] {
    amount = add ? data::BlankValue(area, "IMPORTO") : area.Get("IMPORTO");
    if (add) return;
    description = TrimRight(area.GetText("PRESTAZIO"));
    taxable = std::get<bool>(area.Get("IMPONIBILE"));
    billed = std::get<bool>(area.Get("FATTURATA"));
  });
  if (IsNil(amount)) return false;  // the record could not be read

  auto build = [&]() -> std::unique_ptr<toolkit::TDialog> {
    auto dlg = toolkit::TDialog::FromResource("PARCELLA", parent);
    if (!dlg) return nullptr;
    // Choosing a service fills in nothing: the amount is the user's.
    registry::ActivityCombo(*dlg, 101, description);
    dlg->Redefine(102, toolkit::Bind(amount), "@E 999,999.99");
    BindCheck(*dlg, 103, taxable);
    BindCheck(*dlg, 104, billed);
    return dlg;
  };
  if (!toolkit::EditCycle(add, build)) return false;

  data::WriteRecord(add, record, [&](WorkArea& w) {
    // Only a new line is tied to the case; a changed line keeps its PRATICA.
    if (add) w.Put("PRATICA", owner.code);
    w.Put("PRESTAZIO", description);
    w.Put("IMPORTO", amount);
    w.Put("IMPONIBILE", taxable);
    w.Put("FATTURATA", billed);
  });
  return true;
}

void FATTURATA() {
  WorkArea& area = Current();
  if (area.Eof()) return;
  // Turned over as it stands once locked: another workstation may have
  // turned it meanwhile.
  data::WriteRecord(false, area.Recno(),
                    [](WorkArea& w) { w.Put("FATTURATA", !std::get<bool>(w.Get("FATTURATA"))); });
}

void PARCELLE(QWidget* parent) {
  using toolkit::ListScreen, toolkit::Justify, toolkit::FieldCell, toolkit::AmountCell, toolkit::MarkCell;
  // Read from the selected area before the list opens its own (newArea); the lambdas below hold
  // owner and showCase by reference, which last until Run returns.
  const cases::Case owner = cases::Case::From(Current());
  const ListScreen::Action showCase = cases::ShowCase(owner);
  ListScreen::Setup setup{
      .dialog = "PARCELLE", .table = "PARCELLE", .tags = {"PARCELLE"}, .newArea = true,
      .scope = owner.code, .browseId = 104,
      .headers = {"PRESTAZIONE", "IMPORTO", "  I", " F"}, .sizes = {418, 83, 16, 16},
      .justify = {Justify::kLeft, Justify::kRight, Justify::kLeft, Justify::kLeft},
      .line = [] {
        return toolkit::BrowseLine{FieldCell("PRESTAZIO"), AmountCell("IMPORTO"), MarkCell("IMPONIBILE"),
                                   MarkCell("FATTURATA")};
      },
      .prepare = [&showCase](ListScreen& s) {
        showCase(s);
        s.browse().bKeyChar = [&s](int key) {
          // Space turns the current line's billed mark over through the screen's Act.
          if (key == ' ') s.Act([](ListScreen&) { FATTURATA(); });
        };
      },
      .buttons = ListScreen::Editing([&owner](bool add, QWidget* p) { PARCELLA(add, owner, p); }),
      .doubleClick = toolkit::kIdChange};
  setup.buttons.push_back({kPrint, [&owner](ListScreen& s) { STAMPA(owner, &s.dialog()); }});
  ListScreen::Run(setup, parent);
}

}  // namespace torv::billing
