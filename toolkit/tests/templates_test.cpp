// Dialog templates: positions and sizes in dialog units become pixels of the
// template's own font, whatever font the application uses.
#include "toolkit/templates.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <cmath>

#include "toolkit/dialog.h"

namespace torv::toolkit {
namespace {

// The system's rule for a dialog font: the horizontal base is the width of
// the 52 letters over 52, rounded; the vertical base is the character
// height. A unit is a quarter of the one and an eighth of the other, and the
// pixels are rounded to the nearest, halves upwards.
struct Base {
  int x, y;
};
Base RuleBase(const QFont& f) {
  const QFontMetrics fm(f);
  const double letters = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return {static_cast<int>(std::floor(letters / 52 + 0.5)), fm.height()};
}
QRect RulePixels(const QRect& u, Base b) {
  const auto x = [&](int v) { return static_cast<int>(std::floor(v * b.x / 4.0 + 0.5)); };
  const auto y = [&](int v) { return static_cast<int>(std::floor(v * b.y / 8.0 + 0.5)); };
  return QRect(x(u.x()), y(u.y()), x(u.width()), y(u.height()));
}

// Small positions make every remainder of the division appear, so that a
// conversion that truncates instead of rounding shows.
constexpr char kControls[] = R"(
    { "id": 101, "kind": "edit", "x": 1, "y": 1, "w": 2, "h": 3 },
    { "id": 102, "kind": "edit", "x": 3, "y": 4, "w": 5, "h": 6 },
    { "id": 103, "kind": "static", "text": "Numero:", "x": 7, "y": 5, "w": 85, "h": 10 },
    { "id": 104, "kind": "edit", "x": 95, "y": 10, "w": 25, "h": 13 },
    { "id": 201, "kind": "button", "text": "&Conferma", "x": 10, "y": 60, "w": 40, "h": 15 },
    { "id": 202, "kind": "check", "text": "Imponibile", "x": 120, "y": 36, "w": 43, "h": 12 })";

QByteArray Template(const char* face, int size) {
  return QStringLiteral(R"({ "name": "PROVA", "title": "Prova", "width": 171, "height": 83,
      "font": { "face": "%1", "size": %2 }, "controls": [ %3 ] })")
      .arg(face)
      .arg(size)
      .arg(kControls)
      .toUtf8();
}

TEST(DialogUnitsTest, ControlsLandOnThePixelsOfTheTemplateFont) {
  // An application font far from any template's: it must not count.
  struct AppFont {
    QFont before = QApplication::font();
    AppFont() { QApplication::setFont(QFont("DejaVu Serif", 20)); }
    ~AppFont() { QApplication::setFont(before); }
  } appFont;
  struct Case {
    const char* face;
    int size;
  } cases[] = {{"MS Sans Serif", 8}, {"Segoe UI", 9}, {"Arial", 11}};
  std::vector<int> heights;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.size));
    const std::optional<DialogTemplate> t = ParseTemplate(Template(c.face, c.size));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Font().pointSize(), c.size);
    const Base base = RuleBase(t->Font());
    TDialog d(*t, nullptr);
    EXPECT_EQ(d.units().baseX(), base.x);
    EXPECT_EQ(d.units().baseY(), base.y);
    EXPECT_EQ(d.size(), RulePixels(QRect(0, 0, 171, 83), base).size());
    for (const ControlTemplate& ct : t->controls) {
      SCOPED_TRACE(ct.id);
      ASSERT_NE(d.Control(ct.id), nullptr);
      EXPECT_EQ(d.Control(ct.id)->geometry(), RulePixels(ct.rect, base));
    }
    heights.push_back(base.y);
  }
  // A larger point size gives taller units.
  EXPECT_LT(heights[0], heights[2]);
}

// The text as drawn: "&" marks the mnemonic, "&&" is a literal "&".
QString WithoutMnemonic(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Every compiled-in template, built as the program builds it: each label's
// and each check box's text fits its control at the dialog's font, so none
// is clipped. Labels filled at run time (empty in the template) and images
// have no text here and are skipped.
TEST(DialogTemplatesTest, EveryLabelFitsItsControl) {
  const QStringList files = QDir(":/dialogs/").entryList({"*.json"}, QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& file : files) {
    const QString name = file.chopped(5);
    SCOPED_TRACE(name.toStdString());
    const std::unique_ptr<TDialog> d = TDialog::FromResource(name);
    ASSERT_NE(d, nullptr);
    for (QWidget* w : d->findChildren<QWidget*>()) {
      QString text;
      int room = 0;
      int indicator = 0;
      if (auto* l = qobject_cast<QLabel*>(w)) {
        text = l->text();
        room = l->contentsRect().width();
      } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        text = c->text();
        room = c->width();
        indicator = c->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                    c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
      }
      if (text.isEmpty()) continue;
      const int needed = indicator + QFontMetrics(w->font()).horizontalAdvance(WithoutMnemonic(text));
      EXPECT_LE(needed, room) << '"' << text.toStdString() << "\" needs " << needed << " pixels, has " << room;
    }
  }
}

}  // namespace
}  // namespace torv::toolkit
