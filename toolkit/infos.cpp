/*
 * Fills labels 102 to 105 of template INFOS and shows it without a cancel question. It returns 1
 * only when button 201 confirms.
 */
#include "toolkit/infos.h"

#include <QApplication>
#include <QLabel>

#include "toolkit/dialog.h"

namespace torv::toolkit {

int INFOS(const QString& title, const QString& version, const QString& year, const QString& extra,
          QWidget* parent) {
  auto dlg = TDialog::FromResource("INFOS", parent ? parent : QApplication::activeWindow());
  if (!dlg) return 0;
  dlg->SetAskOnCancel(false);
  dlg->setWindowTitle("Informazioni su " + title);
  const std::pair<int, QString> texts[] = {
      {102, title}, {103, "Versione: " + version}, {104, "Copyright © " + year}, {105, extra}};
  for (const auto& [id, text] : texts) {
    // A label missing from the template is skipped.
    if (auto* l = dlg->ControlAs<QLabel>(id)) l->setText(text);
  }
  dlg->ConfirmButton(201);
  return dlg->Activate() ? 1 : 0;
}

}  // namespace torv::toolkit
