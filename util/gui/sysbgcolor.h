// System colours by their Windows index (5 = window, 8 = window text,
// 12 = application workspace, 15 = button face...), taken from the
// application palette so they follow the desktop theme.
#pragma once

#include <QColor>

class QWidget;

namespace torv::gui {

// Index of the colour behind entry fields.
inline constexpr int kColorWindow = 5;

// The system colour of `index`; black for an index the system does not know.
QColor SysColor(int index);

// Default background of entry controls: the system colour of `index`, but
// pure white on machines that have the marker file.
QColor GETSYSBGCOLOR(int index);

// Gives an entry control (edit field, multi-line edit, combo box) the
// default entry background, GETSYSBGCOLOR(kColorWindow).
void SetEntryBackground(QWidget* w);

}  // namespace torv::gui
