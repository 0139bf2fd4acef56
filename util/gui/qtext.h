// Windows-1252 bytes (as tables and keys hold them) to and from Qt's text:
// the one place the program's text meets the window system.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "util/text.h"

namespace torv::gui {

inline QString ToQ(std::string_view cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }
// A character Windows-1252 cannot hold becomes "?".
inline std::string FromQ(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

}  // namespace torv::gui
