// Dialog templates: the program's dialogs are data kept under
// resources/dialogs/NAME.json (compiled in as ":/dialogs/NAME.json"):
//
//   { "name": "PARAMETRI", "title": "Parametri", "width": 170, "height": 80,
//     "font": { "face": "MS Sans Serif", "size": 8 },
//     "controls": [ { "id": 101, "kind": "edit", "x": 95, "y": 10, "w": 25, "h": 13,
//                     "align": "right" }, ... ] }
//
// Positions and sizes are dialog units of the dialog's font: x pixels =
// units x average character width / 4, y pixels = units x character height / 8.
// Kinds: static, edit, memo, button, defbutton, check, combo, line, frame,
// image (text = image name), bitmapbutton (text = image name), custom (an
// empty place a screen fills). Controls without an id have id -1. A combo's
// height is that of its opened list. "tabstop": false keeps a control out
// of the Tab order (it still takes the focus when clicked).
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QVector>
#include <optional>

namespace torv::toolkit {

struct ControlTemplate {
  int id = -1;
  QString kind;
  QString text;
  QRect rect;     // dialog units
  QString align;  // "left" (default), "right", "center"
  bool tabStop = true;
};

struct DialogTemplate {
  QString name;
  QString title;
  QSize size;  // dialog units
  QString fontFace;
  int fontSize = 8;
  QVector<ControlTemplate> controls;

  QFont Font() const;
};

// Reads a template from its JSON text; nullopt when the text is not a
// template (bad JSON, missing size, a control without a kind).
std::optional<DialogTemplate> ParseTemplate(const QByteArray& json);
// The compiled-in template NAME; nullopt when there is none.
std::optional<DialogTemplate> LoadTemplate(const QString& name);

// Dialog units of `font` to pixels.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int units) const { return (units * baseX_ + 2) / 4; }
  int Y(int units) const { return (units * baseY_ + 4) / 8; }
  QRect Rect(const QRect& units) const;
  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }

 private:
  int baseX_;
  int baseY_;
};

}  // namespace torv::toolkit
