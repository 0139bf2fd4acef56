#include "registry/prestaz.h"

#include <QCheckBox>

#include "data/dbaccess.h"
#include "registry/editing.h"
#include "toolkit/wbrowse.h"
#include "util/format.h"
#include "util/text.h"

namespace torv::registry::prestaz {

bool PRESTAZ(bool add, QWidget* parent) {
  data::WorkArea& area = data::WorkAreas::Get().Current();
  if (!add && area.Eof()) return false;

  Value description, amount;
  bool taxable = true;  // a new service is subject to VAT
  const uint32_t record = area.Recno();
  data::Protected([&] {
    description = add ? BlankValue(area, "DESCRIZIO") : area.Get("DESCRIZIO");
    amount = add ? BlankValue(area, "IMPORTO") : area.Get("IMPORTO");
    if (!add) taxable = std::get<bool>(area.Get("IMPONIBILE"));
  });
  if (IsNil(description) || IsNil(amount)) return false;  // the record could not be read

  auto build = [&]() -> std::unique_ptr<toolkit::TDialog> {
    auto dlg = toolkit::TDialog::FromResource("PRESTAZIONE", parent);
    if (!dlg) return nullptr;
    dlg->Redefine(101, toolkit::Bind(description))->SetValid([](toolkit::TGet& g) {
      return !Trim(std::get<std::string>(g.value())).empty();
    });
    dlg->Redefine(102, toolkit::Bind(amount), "@E 999,999.99");
    auto* check = dlg->ControlAs<QCheckBox>(103);
    check->setChecked(taxable);
    QObject::connect(check, &QCheckBox::toggled, dlg.get(), [&taxable](bool on) { taxable = on; });
    dlg->AddControl(check);
    return dlg;
  };
  if (!EditCycle(add, build)) return false;

  SaveRecord(add, record, [&](data::WorkArea& w) {
    w.Put("DESCRIZIO", description);
    w.Put("IMPORTO", amount);
    w.Put("IMPONIBILE", taxable);
  });
  return true;
}

void PRESTAZIONI(QWidget* parent) {
  ListScreen("PRESTAZIONI", "PRESTAZ", parent, [](toolkit::TWBrowse& b) {
    b.aHeaders = {"DESCRIZIONE", "IMPORTO", "I"};
    b.aColSizes = {410, 80, 16};
    b.aJustify = {toolkit::Justify::kLeft, toolkit::Justify::kRight, toolkit::Justify::kCenter};
    b.bLine = [] {
      data::WorkArea& w = data::WorkAreas::Get().Current();
      return toolkit::BrowseLine{CellText(w.GetText("DESCRIZIO")),
                                 CellText(EZSTR(std::get<Number>(w.Get("IMPORTO")))),
                                 QString(std::get<bool>(w.Get("IMPONIBILE")) ? " x " : "")};
    };
  }, PRESTAZ);
}

}  // namespace torv::registry::prestaz
