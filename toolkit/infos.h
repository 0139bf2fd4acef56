// INFOS: the About box, from the dialog template INFOS with the maker's logo
// and contact lines.
#pragma once

#include <QString>

class QWidget;

namespace torv::toolkit {

// Modal over `parent` (the active window when null), its caption
// "Informazioni su " and the title. 1 when closed with "&Chiudi", 0 otherwise.
int INFOS(const QString& title, const QString& version, const QString& year, const QString& extra = {},
          QWidget* parent = nullptr);

}  // namespace torv::toolkit
