/*
 * Builds dialog descriptions from JSON text and converts their dialog units to pixels.
 * ParseTemplate reads the name, title, size, font and controls, rejecting text that is not a
 * usable template. LoadTemplate reads the text from the compiled-in resource. DialogUnits takes
 * its bases from the metrics of a font, such as the one DialogTemplate::Font gives.
 */
#include "toolkit/templates.h"

#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace torv::toolkit {

QFont DialogTemplate::Font() const {
  // An empty face becomes "Sans Serif".
  QFont f(fontFace.isEmpty() ? QStringLiteral("Sans Serif") : fontFace, fontSize);
  // Where the face is missing the system's sans-serif font stands in.
  f.setStyleHint(QFont::SansSerif);
  return f;
}

std::optional<DialogTemplate> ParseTemplate(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  // Text that fails to parse, or whose top level is not an object, is rejected.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  DialogTemplate t;
  t.name = o.value("name").toString();
  t.title = o.value("title").toString();
  t.size = QSize(o.value("width").toInt(), o.value("height").toInt());
  // A missing width or height reads as 0, which rejects the template.
  if (t.size.width() <= 0 || t.size.height() <= 0) return std::nullopt;
  const QJsonObject font = o.value("font").toObject();
  t.fontFace = font.value("face").toString();
  // The size is 8 when missing or not a number.
  t.fontSize = font.value("size").toInt(8);
  for (const QJsonValue& v : o.value("controls").toArray()) {
    const QJsonObject c = v.toObject();
    ControlTemplate ct;
    // A control without an id gets -1.
    ct.id = c.value("id").toInt(-1);
    ct.kind = c.value("kind").toString();
    // A single control without a kind rejects the whole template.
    if (ct.kind.isEmpty()) return std::nullopt;
    ct.text = c.value("text").toString();
    ct.rect = QRect(c.value("x").toInt(), c.value("y").toInt(), c.value("w").toInt(), c.value("h").toInt());
    ct.align = c.value("align").toString("left");
    ct.tabStop = c.value("tabstop").toBool(true);
    t.controls.push_back(ct);
  }
  return t;
}

std::optional<DialogTemplate> LoadTemplate(const QString& name) {
  QFile f(QStringLiteral(":/dialogs/%1.json").arg(name));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return ParseTemplate(f.readAll());
}

// With alignment and tab stop missing, a control is left-aligned and in the Tab order.
DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  // The average width of the 52 letters, rounded, as the system computes it.
  const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The 52 letters' width over 26 is the width of two letters, halved with rounding: 312 gives 12,
  // then 6; 338 gives 13, then 7.
  baseX_ = (letters / 26 + 1) / 2;
  baseY_ = fm.height();
}

QRect DialogUnits::Rect(const QRect& u) const {
  // Each edge and size is converted separately: with baseX 6, 10 units give (60 + 2) / 4 = 15
  // pixels.
  return QRect(X(u.x()), Y(u.y()), X(u.width()), Y(u.height()));
}

}  // namespace torv::toolkit
