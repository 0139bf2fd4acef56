/*
 * Edits and lists party records. The editor reads every field named in kPartyFields into a
 * parallel array of values, either from the record or blank for a new one. It binds the first
 * kNote of them to line editors and the one at kNote to a memo. The dialog repeats until it is
 * cancelled or confirmed, and all values are then written back to the record number read at the
 * start.
 */
#include "registry/schede.h"

#include <algorithm>
#include <array>

#include "data/records.h"
#include "toolkit/dialog.h"
#include "toolkit/listscreen.h"
#include "toolkit/refreshall.h"
#include "util/text.h"
#include "util/valid.h"

namespace torv::registry::schede {

namespace {

// Positions in kPartyFields and in the `vars` array that mirrors it: the identifier, the first
// name line and the memo.
constexpr size_t kRagsoc = 0, kDescr1 = 1, kNote = 13;

// True when a text value holds anything besides blanks.
bool Filled(const Value& v) { return !Trim(std::get<std::string>(v)).empty(); }

}  // namespace

bool SCHEDA(bool add, QWidget* parent) {
  data::WorkArea& area = data::WorkAreas::Get().Current();
  if (!add && area.Eof()) return false;

  std::array<Value, kPartyFields.size()> vars;
  const uint32_t record = area.Recno();
  data::Protected([&] {
    for (size_t i = 0; i < kPartyFields.size(); ++i)
      vars[i] = add ? data::BlankValue(area, kPartyFields[i].field) : area.Get(kPartyFields[i].field);
  });
  if (std::any_of(vars.begin(), vars.end(), IsNil)) return false;  // the record could not be read

  auto build = [&]() -> std::unique_ptr<toolkit::TDialog> {
    auto dlg = toolkit::TDialog::FromResource("SCHEDA", parent);
    if (!dlg) return nullptr;
    toolkit::TDialog* d = dlg.get();
    // Fields before kNote get line editors with their pictures. The identifier and the first name
    // line are required. P_IVA may stay empty, but text typed there must pass ISCOD.
    for (size_t i = 0; i < kNote; ++i) {
      toolkit::TGet* g = d->Redefine(kPartyFields[i].id, toolkit::Bind(vars[i]), kPartyFields[i].picture);
      if (i == kRagsoc || i == kDescr1) g->SetValid([](toolkit::TGet& f) { return Filled(f.value()); });
      if (kPartyFields[i].field == std::string_view("P_IVA"))
        g->SetValid([](toolkit::TGet& f) { return !Filled(f.value()) || ISCOD(std::get<std::string>(f.value())); });
    }
    // Leaving the identifier with the first name line still empty gives
    // that line the identifier's text.
    d->Get(101)->SetOnLostFocus([&vars, d](toolkit::TGet&) {
      if (Filled(vars[kDescr1])) return;
      // The whole value is copied, trailing blanks included: leaving "ROSSI" over an empty first
      // line makes that line "ROSSI" too, and REFRESHALL redraws the dialog's controls so the copy
      // shows at once.
      vars[kDescr1] = vars[kRagsoc];
      toolkit::REFRESHALL(*d);
    });
    d->RedefineMemo(kPartyFields[kNote].id, toolkit::Bind(vars[kNote]));
    return dlg;
  };
  if (!toolkit::EditCycle(add, build)) return false;

  data::WriteRecord(add, record, [&](data::WorkArea& w) {
    for (size_t i = 0; i < kPartyFields.size(); ++i) w.Put(kPartyFields[i].field, vars[i]);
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
