// Shared table access: the layer through which every screen opens, locks,
// appends, deletes and closes records, numbers codes and builds views.
//
// Nothing here fails because another workstation is in the way: opens and
// locks retry, silently for three seconds and then behind a wait box, until
// they succeed. Real errors (missing or damaged files, full disks) go to the
// runtime error handler, which shows its message and throws ErrorBreak to
// abandon the caller's operation.
//
// The functions work on the selected work area (workarea.h). Each takes the
// caller's source location, so an error report names the caller.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "data/workarea.h"

namespace torv::data {

using Where = std::source_location;

// The file-name part upper case, `ext` added when the name has none; the
// folder part as given. Relative names are in the data folder (current).
std::string DataFile(const std::string& name, const std::string& ext);

// --- Opening and closing -------------------------------------------------
// Opens a table in the selected area (or, with newArea, in the lowest free
// one, which becomes selected). Waits while another workstation's open
// refuses ours.
void DBOPEN(bool newArea, const std::string& fileName, const std::string& alias = "",
            bool shared = true, bool readOnly = false, Where where = Where::current());
// Closes the table under `alias` (default: the selected area's) and erases
// that area's view file; the selected area stays selected.
void DBCLOSE(const std::string& alias = "", Where where = Where::current());
// Closes every table, selects area 1, erases every view file.
void CLOSEALL();
// True when the table file exists and another process has it open.
bool NETUSED(const std::string& fileName);

// --- Locking and writing -------------------------------------------------
// Runs `tryOnce` until it answers true: silently for three seconds, then
// behind "Il sistema è momentaneamente occupato...". How every lock waits.
void RetryWithBusyBox(const std::function<bool()>& tryOnce);
// Locks the current record (true) or the whole table (false), waiting.
void DBLOCK(bool record, Where where = Where::current());
// Appends a blank record that becomes current; the table stays locked until
// DBUNLOCK.
void DBAPP(Where where = Where::current());
// Marks the current record deleted under the table lock and moves to the
// record that followed it. Nothing at end of file.
void DBDEL(bool commit = true, Where where = Where::current());
// Asks "Confermi la cancellazione?" and deletes on OK the record it was
// asked about, even if the screen moved meanwhile; at end of file beeps
// and asks nothing. True when a record was deleted.
bool DELREC(Where where = Where::current());
// The next free code of a table with a CODICE field, right-aligned in 10.
std::string NEXTCODE(bool lock = true, Where where = Where::current());
// Writes the current record and both files to disk, then re-reads it.
void DBCOMMIT(Where where = Where::current());
// Releases every lock of the selected area.
void DBUNLOCK(Where where = Where::current());
// Clears the deleted mark of the current record.
void DBRECALL(Where where = Where::current());

// --- Indexes -------------------------------------------------------------
void ORDADD(const std::string& fileName, Where where = Where::current());
// Builds an index file with one tag over the selected area's table and opens
// it as its controlling order. Every "FIELD -> " is removed from keyText.
void ORDBUILD(const std::string& fileName, const std::string& tagName, const std::string& keyText,
              const std::string& condition = "!DELETED()", Where where = Where::current());
// Full paths of the open index files, in order.
std::vector<std::string> ORDLIST();
// The same without the file named (".NTX" added when it has no extension).
std::vector<std::string> ORDLIST(const std::string& except);
// Opens each of the files as orders.
void ORDLIST(const std::vector<std::string>& files, Where where = Where::current());
// Full path of the index file of order n; "" when there is none.
std::string ORDBAGNAME(int n);

// --- Views ---------------------------------------------------------------
// The view file of work area n: in this run's folder, or named for this
// process in the data folder when the run has no folder.
std::string ViewFile(int area);
// Replaces the selected area's order by a temporary order over the records
// for which `keep` answers true, keyed like the current order. `forText` is
// the condition in words; the order does not evaluate it (it stores
// "!DELETED()"), it is kept with the view for the caller (ViewCondition).
void DBSETVIEW(const std::function<bool()>& keep, const std::string& forText,
               Where where = Where::current());
void DBCLEARVIEW(Where where = Where::current());
// The condition text of the selected area's view; "" without a view.
const std::string& ViewCondition();

// --- Incremental search --------------------------------------------------
// Empties the search buffer.
void KEYSEARCH();
// One typed character (32..126, or 8 for Backspace) of an incremental search
// on the controlling order; `redraw` runs when the current record changed.
void KEYSEARCH(const std::function<void()>& redraw, int keyCode, Where where = Where::current());
const std::string& KeySearchBuffer();

// --- Protected work ------------------------------------------------------
// Runs `work` with the storage errors it meets sorted by the error handler.
// An ErrorBreak passes through to the caller's recovery.
void Protected(const std::function<void()>& work, Where where = Where::current());

// Opens a table for the life of a scope, in a free work area (or, without
// newArea, in the selected one), on its first record when tags are given,
// and closes it again however the scope ends, an error break included. The
// caller's area stays selected, and is selected again at the end when the
// table's own area was selected then.
class ScopedTable {
 public:
  ScopedTable(const std::string& table, const std::vector<std::string>& tags, bool shared = true,
              bool readOnly = false, bool newArea = true, Where where = Where::current());
  ~ScopedTable();
  ScopedTable(const ScopedTable&) = delete;
  ScopedTable& operator=(const ScopedTable&) = delete;
  WorkArea& area() { return WorkAreas::Get().Area(area_); }
  WorkArea* operator->() { return &area(); }
  // Selects this table's area (the caller's area comes back at the end).
  void Select() { WorkAreas::Get().Select(area_); }

 private:
  int previous_;
  int area_ = 0;
};

}  // namespace torv::data
