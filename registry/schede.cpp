#include "registry/schede.h"

#include <QPlainTextEdit>
#include <algorithm>
#include <array>

#include "data/records.h"
#include "toolkit/dialog.h"
#include "toolkit/listscreen.h"
#include "toolkit/refreshall.h"
#include "util/gui/qtext.h"
#include "util/text.h"
#include "util/valid.h"

namespace torv::registry::schede {

namespace {

// The editor's controls in the order the confirmation checks them, each
// bound to the field of the same position.
struct Binding {
  int id;
  const char* field;
  const char* picture;
};
constexpr std::array<Binding, 14> kBindings = {{
    {101, "RAGSOC", ""},   {102, "DESCR1", ""},   {103, "DESCR2", ""},     {104, "DESCR3", ""},
    {105, "DESCR4", ""},   {106, "INTESTAZ", ""}, {107, "INDIRIZZO", ""},  {108, "LOCALITA", ""},
    {109, "CAP", "99999"}, {110, "NATO_A", ""},   {111, "NATO_IL", ""},    {112, "P_IVA", "@!"},
    {113, "TELEFONO", "@!"}, {114, "NOTE", ""},
}};
constexpr size_t kRagsoc = 0, kDescr1 = 1, kNote = 13;

bool Filled(const Value& v) { return !Trim(std::get<std::string>(v)).empty(); }

// Notes keep their lines apart with CR LF, as the other workstations write
// them; the edit control knows only LF.
QString NoteToScreen(const std::string& stored) {
  return gui::ToQ(stored).replace("\r\n", "\n");
}
std::string NoteFromScreen(QString shown) {
  return gui::FromQ(shown.replace("\n", "\r\n"));
}

}  // namespace

bool SCHEDA(bool add, QWidget* parent) {
  data::WorkArea& area = data::WorkAreas::Get().Current();
  if (!add && area.Eof()) return false;

  std::array<Value, kBindings.size()> vars;
  const uint32_t record = area.Recno();
  data::Protected([&] {
    for (size_t i = 0; i < kBindings.size(); ++i)
      vars[i] = add ? data::BlankValue(area, kBindings[i].field) : area.Get(kBindings[i].field);
  });
  if (std::any_of(vars.begin(), vars.end(), IsNil)) return false;  // the record could not be read

  auto build = [&]() -> std::unique_ptr<toolkit::TDialog> {
    auto dlg = toolkit::TDialog::FromResource("SCHEDA", parent);
    if (!dlg) return nullptr;
    toolkit::TDialog* d = dlg.get();
    for (size_t i = 0; i < kNote; ++i) {
      toolkit::TGet* g = d->Redefine(kBindings[i].id, toolkit::Bind(vars[i]), kBindings[i].picture);
      if (i == kRagsoc || i == kDescr1) g->SetValid([](toolkit::TGet& f) { return Filled(f.value()); });
      if (kBindings[i].field == std::string_view("P_IVA"))
        g->SetValid([](toolkit::TGet& f) { return !Filled(f.value()) || ISCOD(std::get<std::string>(f.value())); });
    }
    // Leaving the identifier with the first name line still empty gives
    // that line the identifier's text.
    d->Get(101)->SetOnLostFocus([&vars, d](toolkit::TGet&) {
      if (Filled(vars[kDescr1])) return;
      vars[kDescr1] = vars[kRagsoc];
      toolkit::REFRESHALL(*d);
    });
    auto* note = d->ControlAs<QPlainTextEdit>(kBindings[kNote].id);
    note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    note->setPlainText(NoteToScreen(std::get<std::string>(vars[kNote])));
    QObject::connect(note, &QPlainTextEdit::textChanged, d,
                     [&vars, note] { vars[kNote] = NoteFromScreen(note->toPlainText()); });
    d->AddControl(note);
    return dlg;
  };
  if (!toolkit::EditCycle(add, build)) return false;

  data::WriteRecord(add, record, [&](data::WorkArea& w) {
    for (size_t i = 0; i < kBindings.size(); ++i) w.Put(kBindings[i].field, vars[i]);
  });
  return true;
}

void SCHEDE(QWidget* parent) {
  toolkit::ListScreen::Run({.dialog = "SCHEDE", .table = "SCHEDE", .tags = {"SCHEDE"}, .headers = {"NOMINATIVO"},
                            .line = [] { return toolkit::BrowseLine{toolkit::FieldCell("RAGSOC")}; },
                            .buttons = toolkit::ListScreen::Editing(SCHEDA), .doubleClick = toolkit::kIdChange},
                           parent);
}

}  // namespace torv::registry::schede
