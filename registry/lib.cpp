#include "registry/lib.h"

#include <QComboBox>
#include <QLineEdit>

#include "data/dbaccess.h"
#include "toolkit/dialog.h"
#include "toolkit/guard.h"
#include "util/gui/qtext.h"
#include "util/text.h"

namespace torv::registry {

namespace {

// Reads `field` of every record of `table` through its index of the same
// name. An error break (open or read) ends the reading; the table is closed
// by ScopedTable on the way out.
std::vector<std::string> ReadColumn(const char* table, const char* field, bool blank) {
  std::vector<std::string> out;
  if (blank) out.emplace_back();
  toolkit::Recover([&] {
    data::ScopedTable t(table, {table});
    data::Protected([&] {
      for (t->GoTop(); !t->Eof(); t->Skip(1)) out.push_back(TrimRight(t->GetText(field)));
    });
  });
  return out;
}

}  // namespace

std::vector<std::string> ASCHEDE(bool blank) { return ReadColumn("SCHEDE", "RAGSOC", blank); }

std::vector<std::string> APRESTAZ() { return ReadColumn("PRESTAZ", "DESCRIZIO", false); }

std::vector<std::string> APROC() { return ReadColumn("PRODES", "DESCRIZIO", false); }

QComboBox* ActivityCombo(toolkit::TDialog& dialog, int id, std::string& activity, std::function<bool()> valid) {
  constexpr int kActivityWidth = 45;  // INCOMBENTE, PRESTAZIO
  auto* combo = dialog.ControlAs<QComboBox>(id);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->lineEdit()->setMaxLength(kActivityWidth);
  toolkit::FillCombo(combo, APRESTAZ(), activity);
  // The typed text is the activity, also when the dialog comes back.
  QObject::connect(combo, &QComboBox::editTextChanged, &dialog,
                   [&activity](const QString& text) { activity = gui::FromQ(text); });
  dialog.AddControl(combo, std::move(valid));
  return combo;
}

}  // namespace torv::registry
