/*
 * Edits and lists the service catalogue. The editor first reads a record's description, amount and
 * taxable flag into local variables, or blank values for a new service. It then rebuilds the
 * PRESTAZIONE dialog over those variables until the dialog is cancelled or confirmed. Finally it
 * writes the values back to the record number it read. The list screen ties its add and change
 * buttons to this editor.
 */
#include "registry/prestaz.h"

#include <QCheckBox>

#include "data/records.h"
#include "toolkit/dialog.h"
#include "toolkit/listscreen.h"
#include "util/text.h"

namespace torv::registry::prestaz {

bool PRESTAZ(bool add, QWidget* parent) {
  data::WorkArea& area = data::WorkAreas::Get().Current();
  if (!add && area.Eof()) return false;

  Value description, amount;
  bool taxable = true;  // a new service is subject to VAT
  // The record number is taken before the dialog opens, so the write goes back to the record that
  // was read, wherever the list has moved meanwhile.
  const uint32_t record = area.Recno();
  data::Protected([&] {
    description = add ? data::BlankValue(area, "DESCRIZIO") : area.Get("DESCRIZIO");
    amount = add ? data::BlankValue(area, "IMPORTO") : area.Get("IMPORTO");
    if (!add) taxable = std::get<bool>(area.Get("IMPONIBILE"));
  });
  if (IsNil(description) || IsNil(amount)) return false;  // the record could not be read

  auto build = [&]() -> std::unique_ptr<toolkit::TDialog> {
    auto dlg = toolkit::TDialog::FromResource("PRESTAZIONE", parent);
    if (!dlg) return nullptr;
    // A description made only of blanks fails validation, so a confirmed service always has a
    // name.
    dlg->Redefine(101, toolkit::Bind(description))->SetValid([](toolkit::TGet& g) {
      return !Trim(std::get<std::string>(g.value())).empty();
    });
    dlg->Redefine(102, toolkit::Bind(amount), "@E 999,999.99");
    auto* check = dlg->ControlAs<QCheckBox>(103);
    // The box is set from `taxable` on every round and writes back to it on every toggle, so a
    // rebuilt dialog keeps the last choice.
    check->setChecked(taxable);
    QObject::connect(check, &QCheckBox::toggled, dlg.get(), [&taxable](bool on) { taxable = on; });
    dlg->AddControl(check);
    return dlg;
  };
  if (!toolkit::EditCycle(add, build)) return false;

  data::WriteRecord(add, record, [&](data::WorkArea& w) {
    w.Put("DESCRIZIO", description);
    w.Put("IMPORTO", amount);
    w.Put("IMPONIBILE", taxable);
  });
  return true;
}

void PRESTAZIONI(QWidget* parent) {
  using toolkit::Justify, toolkit::FieldCell, toolkit::AmountCell, toolkit::MarkCell;
  toolkit::ListScreen::Run(
      {.dialog = "PRESTAZIONI", .table = "PRESTAZ", .tags = {"PRESTAZ"},
       .headers = {"DESCRIZIONE", "IMPORTO", "I"}, .sizes = {410, 80, 16},
       .justify = {Justify::kLeft, Justify::kRight, Justify::kCenter},
       .line = [] { return toolkit::BrowseLine{FieldCell("DESCRIZIO"), AmountCell("IMPORTO"), MarkCell("IMPONIBILE")}; },
       .buttons = toolkit::ListScreen::Editing(PRESTAZ), .doubleClick = toolkit::kIdChange},
      parent);
}

}  // namespace torv::registry::prestaz
