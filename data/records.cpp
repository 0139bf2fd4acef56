/*
 * Helpers shared by the record editors. BlankValue turns a field's type letter into an empty
 * working value. WriteRecord runs the append or re-lock step, then the caller's assignments,
 * commit, unlock and reread on the current work area. DeleteDependents deletes a key range in a
 * table it opens for the time.
 */
#include "data/records.h"

#include "storage/table.h"

namespace torv::data {

Value BlankValue(WorkArea& area, std::string_view field) {
  const storage::Field& f = area.table().fields()[size_t(area.FieldIndex(field))];
  switch (f.type) {
    case 'N': return Number::FromField(0, f.length, f.decimals);
    case 'D': return Date();
    case 'L': return false;
    case 'M': return std::string();
    default: return std::string(f.length, ' ');
  }
}

void WriteRecord(bool add, uint32_t record, const std::function<void(WorkArea&)>& assign, Where where) {
  WorkArea& area = WorkAreas::Get().Current();
  if (add) {
    DBAPP(where);
  } else {
    // The editor's record number is used instead of the current position, which may have moved
    // since the editor read it.
    Protected([&] { area.GoTo(record); }, where);
    DBLOCK(true, where);
    DBRECALL(where);
  }
  Protected([&] { assign(area); }, where);
  DBCOMMIT(where);
  DBUNLOCK(where);
  // Going to the area's own record number after the unlock reads the committed record again.
  Protected([&] { area.GoTo(area.Recno()); }, where);
}

void DeleteDependents(const std::string& table, const std::vector<std::string>& tags, const std::string& key,
                      Where where) {
  ScopedTable t(table, tags, true, false, true, where);
  AreaSelection select(t->number());
  Protected(
      [&] {
        t->SetScope(key, key);
        t->GoTop();
      },
      where);
  while (!t->Eof()) DBDEL(false, where);
}

}  // namespace torv::data
