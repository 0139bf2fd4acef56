#include "shell/parametr.h"

#include <QPushButton>

#include "data/settings_turn.h"
#include "shell/app.h"
#include "toolkit/dialog.h"
#include "util/settings.h"

namespace torv::shell {

namespace {

// A setting as a whole number of `digits` positions.
Number Setting(const SavedValues& values, const std::string& name, double def, int digits) {
  return Number{values.Has(name) ? values.Number(name, def) : def, digits, 0};
}

}  // namespace

void PARAMETRI(QWidget* parent) {
  // Over the values loaded at start-up: a TORV.CFG deleted meanwhile must not
  // offer the defaults, whose confirmation would restart the invoice numbers.
  std::optional<SavedValues> values = LoadSettings(kSettingsFile, &MainValues());
  if (!values) return;
  Number fat = Setting(*values, "CFG_FAT", 1, 5);
  Number iva = Setting(*values, "CFG_IVA", 0, 2);
  const Number shown = fat;

  for (;;) {
    auto dlg = toolkit::TDialog::FromResource("PARAMETRI", parent);
    if (!dlg) return;
    dlg->Redefine(101, toolkit::Bind(fat), "99999")->SetValid([](toolkit::TGet& g) {
      const Value v = g.value();
      return std::get<Number>(v).value != 0;
    });
    dlg->Redefine(102, toolkit::Bind(iva), "99 %");
    dlg->ConfirmButton(201);
    dlg->CancelButton(202);
    if (!dlg->Activate()) return;

    const data::SettingsChange saved = data::ChangeSettings(
        [&](SavedValues& now) {
          now.Set("CFG_IVA", iva);
          // A number left as shown stays the file's: a billing run elsewhere
          // may have moved it on since, and putting it back would hand a
          // number out twice. Only a number typed here replaces it.
          if (fat.value != shown.value) now.Set("CFG_FAT", fat);
          return true;
        },
        &MainValues());
    if (saved == data::SettingsChange::kWritten) return;
  }
}

}  // namespace torv::shell
