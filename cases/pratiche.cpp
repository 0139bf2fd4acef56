#include "cases/pratiche.h"

#include <QComboBox>
#include <QPushButton>
#include <array>
#include <vector>

#include "billing/parcelle.h"
#include "cases/stampa.h"
#include "data/records.h"
#include "deadlines/scadenze.h"
#include "registry/lib.h"
#include "registry/schede.h"
#include "toolkit/dialog.h"
#include "toolkit/guard.h"
#include "toolkit/listscreen.h"
#include "toolkit/wbrowse.h"
#include "util/date.h"
#include "util/gui/qtext.h"
#include "util/popmsg.h"
#include "util/text.h"
#include "util/ui.h"

namespace torv::cases {

namespace {

using data::WorkArea;
using gui::FromQ;

// The editor's fields in the order the confirmation checks them.
struct Binding {
  int id;
  const char* field;
  const char* picture;
};
constexpr std::array<Binding, 10> kFields = {{
    {101, "CLIENTE", ""},    {102, "CONTROP", ""}, {103, "OGGETTO", ""}, {104, "FORO", ""},
    {105, "SEZIONE", "@!"},  {106, "MAGISTRATO", ""}, {107, "RUOLO", "@!"}, {108, "CORRISP", ""},
    {109, "APERTA_IL", ""},  {110, "NOTE", ""},
}};
constexpr size_t kClient = 0, kOpponent = 1, kSubject = 2, kCorrespondent = 7, kOpened = 8, kNote = 9;
constexpr bool IsParty(size_t i) { return i == kClient || i == kOpponent || i == kCorrespondent; }
// The "Scheda" button beside each party's list.
constexpr int ViewButton(size_t party) { return party == kClient ? 203 : party == kOpponent ? 204 : 205; }

constexpr int kPrint = 205, kDeadlines = 206, kFeeNote = 207;

bool Filled(const std::string& text) { return !Trim(text).empty(); }

// The selected work area, where the case list keeps PRATICHE.
WorkArea& Current() { return data::WorkAreas::Get().Current(); }

}  // namespace

bool PRATICA(bool add, QWidget* parent) {
  WorkArea& area = Current();
  if (!add && area.Eof()) return false;

  std::array<Value, kFields.size()> vars;
  const uint32_t record = area.Recno();
  data::Protected([&] {
    for (size_t i = 0; i < kFields.size(); ++i) {
      if (add) {
        vars[i] = IsParty(i) ? Value(std::string()) : data::BlankValue(area, kFields[i].field);
      } else {
        vars[i] = area.Get(kFields[i].field);
        if (IsParty(i)) vars[i] = TrimRight(std::get<std::string>(vars[i]));
      }
    }
    if (add) vars[kOpened] = Date::Today();
  });
  for (const Value& v : vars)
    if (IsNil(v)) return false;  // the record could not be read

  // Read once: parties added elsewhere meanwhile show up next time.
  const std::vector<std::string> parties = registry::ASCHEDE(false);
  const std::vector<std::string> correspondents = registry::ASCHEDE(true);

  auto build = [&]() -> std::unique_ptr<toolkit::TDialog> {
    auto dlg = toolkit::TDialog::FromResource("PRATICA", parent);
    if (!dlg) return nullptr;
    toolkit::TDialog* d = dlg.get();
    for (size_t i = 0; i < kFields.size(); ++i) {
      if (IsParty(i)) {
        std::string& text = std::get<std::string>(vars[i]);
        auto* combo = d->ControlAs<QComboBox>(kFields[i].id);
        // Only an entry of the list can be chosen; a new case's empty party
        // and one the registry no longer holds stand at the top.
        toolkit::FillCombo(combo, i == kCorrespondent ? correspondents : parties, text);
        QObject::connect(combo, &QComboBox::currentIndexChanged, d,
                         [&text, combo] { text = FromQ(combo->currentText()); });
        d->AddControl(combo, i == kCorrespondent ? std::function<bool()>() : [&text] { return Filled(text); });
        QObject::connect(d->Button(ViewButton(i)), &QPushButton::clicked, d, [&text, d] { SCHEDA(text, d); });
      } else if (i == kNote) {
        d->RedefineMemo(kFields[i].id, toolkit::Bind(vars[i]));
      } else {
        toolkit::TGet* g = d->Redefine(kFields[i].id, toolkit::Bind(vars[i]), kFields[i].picture);
        if (i == kSubject) g->SetValid([](toolkit::TGet& f) { return Filled(std::get<std::string>(f.value())); });
      }
    }
    return dlg;
  };
  if (!toolkit::EditCycle(add, build)) return false;

  data::WriteRecord(add, record, [&](WorkArea& w) {
    if (add) w.Put("CODICE", data::NEXTCODE());
    for (size_t i = 0; i < kFields.size(); ++i) w.Put(kFields[i].field, vars[i]);
  });
  return true;
}

void SCHEDA(const std::string& identifier, QWidget* parent) {
  const std::string wanted = TrimRight(identifier);
  if (!Filled(wanted)) return;
  using registry::schede::kPartyFields;
  std::array<Value, kPartyFields.size()> vars;
  bool found = false;
  toolkit::Recover([&] {
    data::ScopedTable parties("SCHEDE", {"SCHEDE"});
    data::Protected([&] {
      // Only the party of exactly this identifier: one whose identifier
      // merely begins with it is somebody else.
      if (!parties->Seek(wanted) || TrimRight(parties->GetText("RAGSOC")) != wanted) return;
      for (size_t i = 0; i < kPartyFields.size(); ++i) vars[i] = parties->Get(kPartyFields[i].field);
      found = true;
    });
  });
  if (!found) return;

  auto dlg = toolkit::TDialog::FromResource("VSCHEDA", parent);
  if (!dlg) return;
  dlg->SetAskOnCancel(false);
  // Shown, never edited: the dialog enables its fields by their WHEN.
  for (size_t i = 0; i + 1 < kPartyFields.size(); ++i)
    dlg->Redefine(kPartyFields[i].id, toolkit::Bind(vars[i]), kPartyFields[i].picture)->SetWhen([] { return false; });
  dlg->RedefineMemo(kPartyFields.back().id, toolkit::Bind(vars.back()), true);
  dlg->CancelButton(toolkit::kIdClose);
  dlg->Activate();
}

void ELIMINA(const std::string& code) {
  WorkArea& cases = Current();
  if (cases.Eof()) return;
  const uint32_t record = cases.Recno();  // the list may move while the question is open
  if (!PopYes(POPMSG("Confermi la cancellazione?", kMsgOkCancel))) return;
  // Deadlines and fee note lines with a blank case code belong to no case
  // in particular; deleting a case left without a code must not take them.
  if (Filled(code)) {
    data::DeleteDependents("SCADENZE", {"SCAPRA", "SCADAT"}, code);
    data::DeleteDependents("PARCELLE", {"PARCELLE"}, code);
  }
  data::Protected([&] { cases.GoTo(record); });
  data::DBDEL();
}

void PRATICHE(QWidget* parent) {
  using toolkit::ListScreen, toolkit::FieldCell;
  auto entry = [](void (*screen)(QWidget*)) { return [screen](ListScreen& s) { screen(&s.dialog()); }; };
  ListScreen::Run(
      {.dialog = "PRATICHE", .table = "PRATICHE", .tags = {"PRACLI", "PRACOD"},
       .headers = {"CLIENTE", "CONTROPARTE", "OGGETTO"}, .sizes = {160, 160, 0},
       .line = [] { return toolkit::BrowseLine{FieldCell("CLIENTE"), FieldCell("CONTROP"), FieldCell("OGGETTO")}; },
       .prepare = [](ListScreen& s) {
         toolkit::TWBrowse* b = &s.browse();
         b->bKeyChar = [b](int code) { b->KeySearch(code); };  // by client, whatever the case typed
       },
       .buttons = {{toolkit::kIdAdd, [](ListScreen& s) { PRATICA(true, &s.dialog()); }, false},
                   {toolkit::kIdChange, [](ListScreen& s) { PRATICA(false, &s.dialog()); }},
                   {toolkit::kIdDelete, [](ListScreen& s) { ELIMINA(s.area().GetText("CODICE")); }},
                   {kPrint, entry(STAMPA)},
                   {kDeadlines, entry(deadlines::SCADENZE)},
                   {kFeeNote, entry(billing::PARCELLE)}},
       .doubleClick = toolkit::kIdChange},
      parent);
}

}  // namespace torv::cases
