/*
 * Implements the shared access layer over the work areas: every storage call runs inside Attempt,
 * so a real error reaches the handler, while contention (opens, locks, appends) is retried, first
 * silently and then behind a wait box that replaces the caller's box and is restored afterwards.
 * Each work area has one ViewState slot in g_views, found by area number modulo 250, and it goes
 * with a temporary index file named by ViewPrefix. DBSETVIEW fills that pair, DBCLEARVIEW and
 * DBCLOSE empty one area's, and CLOSEALL empties all of them and erases this run's view files.
 * Incremental search keeps one buffer for every browse, restarted whenever the cursor has moved
 * since the last keystroke. ScopedTable pairs DBOPEN and DBCLOSE and puts back the work area
 * selection around them.
 */
#include "data/dbaccess.h"

#include <chrono>
#include <filesystem>

#include "errors/errorsys.h"
#include "storage/file.h"
#include "util/files.h"
#include "util/format.h"
#include "util/platform.h"
#include "util/popmsg.h"
#include "util/runtemp.h"
#include "util/text.h"
#include "util/ui.h"

namespace fs = std::filesystem;

namespace torv::data {

using storage::StorageError;

namespace {

const char* const kBusy = "Il sistema è momentaneamente occupato...";
constexpr auto kSilentWait = std::chrono::seconds(3);

WorkArea& Cur() { return WorkAreas::Get().Current(); }

// Runs one attempt; a storage error goes to the handler, which either
// abandons (throws) or lets the caller take a default (returns false).
bool Attempt(const std::function<void()>& f, const Where& where) { return errors::Guard(f, where); }

// Puts back the wait box that was showing before a wait of our own.
void Restore(const std::optional<std::string>& remembered) {
  // Our own box is closed first; with nothing remembered, no box is left showing.
  POPMSG();
  if (remembered) POPWAIT(*remembered);
}


// The search restarts at p after each erase, because the text that followed slides into p; "FIELD
// -> CODICE+FIELD -> NOME" becomes "CODICE+NOME".
std::string StripFieldArrows(std::string key) {
  const std::string arrow = "FIELD -> ";
  for (size_t p = key.find(arrow); p != std::string::npos; p = key.find(arrow, p)) key.erase(p, arrow.size());
  return key;
}

// Incremental search state, shared by every browse.
std::string g_searchBuffer;
// Record number where the last keystroke left the cursor; a different current record at the next
// key means the user moved, and the buffer starts again.
uint32_t g_searchEndedAt = 0;

// Per work area: the order that controlled before its view was set, and the
// condition text the caller gave with the view.
struct ViewState {
  std::optional<int> orderBefore;
  std::string condition;
};
// 250 slots, indexed by area number modulo their count.
std::vector<ViewState> g_views(250);
ViewState& ViewOf(int area) { return g_views[size_t(area) % g_views.size()]; }

// The start of this run's view file names. Without a run folder they lie in
// the shared data folder, where the process's own tag keeps other
// workstations from opening, overwriting or erasing them.
std::string ViewPrefix() {
  // With a run folder the prefix is that folder plus the mark and "VIEW"; without one it is the
  // mark, "VIEW", this process's writer tag and a dot, so area 3 gets the mark, "VIEW", the tag,
  // ".3.NTX".
  const std::string mark = std::string(1, kTempMark) + "VIEW";
  return ACS_TEMP().empty() ? mark + platform::WriterTag() + "." : ACS_TEMP() + mark;
}

void EraseViewFile(int area) {
  std::error_code ec;
  // The error_code overload makes a missing view file a no-op, and any failure to remove it is
  // ignored.
  fs::remove(ViewFile(area), ec);
}

}  // namespace

void RetryWithBusyBox(const std::function<bool()>& tryOnce) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kSilentWait) {
    if (tryOnce()) return;
    storage::SleepBriefly();
  }
  // Remembered before our busy box replaces it, so Restore can show it again.
  const std::optional<std::string> remembered = CurrentWaitText();
  POPMSG();
  POPWAIT(kBusy);
  while (!tryOnce()) storage::SleepBriefly();
  Restore(remembered);
}

// Only the file-name part is upper-cased: " arch/clienti " gives "arch/CLIENTI.DBF", and "Tab.old"
// keeps its own extension as "TAB.OLD".
std::string DataFile(const std::string& name, const std::string& ext) {
  fs::path p(Trim(name));
  std::string file = Upper(p.filename().string());
  if (fs::path(file).extension().empty()) file += ext;
  return (p.parent_path() / file).string();
}

// --- Opening and closing -------------------------------------------------

void DBOPEN(bool newArea, const std::string& fileName, const std::string& alias, bool shared,
            bool readOnly, Where where) {
  WorkAreas& areas = WorkAreas::Get();
  if (newArea) areas.Select(0);
  const std::string path = DataFile(fileName, ".DBF");
  // Without an alias the area is named by the upper-case file stem, e.g. "CLIENTI".
  const std::string name = alias.empty() ? Upper(fs::path(path).stem().string()) : alias;
  const auto mode = shared ? storage::ShareMode::kShared : storage::ShareMode::kExclusive;
  std::unique_ptr<storage::Table> table;
  auto tryOpen = [&] {
    errors::SetNetErr(false);
    return Attempt([&] { table = storage::Table::Open(path, mode, readOnly); }, where);
  };
  // The first try shows nothing; only a refusal brings up a box, which for an exclusive open asks
  // for the other terminals to be switched off.
  if (!tryOpen()) {
    const std::optional<std::string> remembered = CurrentWaitText();
    POPMSG();
    if (shared) POPWAIT("E' in corso un'operazione di sistema...");
    else POPWAIT("Spegnere tutti i terminali...", "Attenzione");
    // Events are processed between tries so the screen keeps answering during a wait with no
    // limit.
    while (!tryOpen()) {
      CurrentUi().ProcessEvents();
      storage::SleepBriefly();
    }
    Restore(remembered);
  }
  errors::SetNetErr(false);
  // Handing the opened table to the area is tried once; a failure there goes to the handler.
  Attempt([&] { areas.Open(name, std::move(table)); }, where);
}

void DBCLOSE(const std::string& alias, Where where) {
  WorkAreas& areas = WorkAreas::Get();
  WorkArea* w = alias.empty() ? &areas.Current() : areas.ByAlias(alias);
  if (!w) return;
  const int n = w->number();
  // The view state is dropped before the close, so it is gone even when the close fails.
  ViewOf(n) = {};
  // Taken before closing, because the area is no longer used afterwards; only an area that held a
  // table gets its view file erased.
  bool wasUsed = w->Used();
  Attempt([&] { areas.Close(n); }, where);
  if (wasUsed) EraseViewFile(n);
}

void CLOSEALL() {
  WorkAreas& areas = WorkAreas::Get();
  areas.CloseAll();
  for (ViewState& v : g_views) v = {};
  // Every view file of this run, and no other.
  const std::string folder = ACS_TEMP().empty() ? std::string(".") : ACS_TEMP();
  // ViewPrefix may carry the folder, so only its file-name part is matched against the entries.
  const std::string prefix = fs::path(ViewPrefix()).filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    // A file is erased only when it has both the prefix and an .NTX extension in any case.
    if (n.rfind(prefix, 0) == 0 && Upper(it->path().extension().string()) == ".NTX") fs::remove(it->path(), ec);
  }
}

bool NETUSED(const std::string& fileName) {
  const std::string path = DataFile(fileName, ".DBF");
  if (!storage::FileExists(path)) return false;
  // Opened shared and read-only, it tests whether another process holds the exclusive lock on the
  // share byte; a sharing violation at the open itself also counts as in use, while any other
  // error answers false.
  try {
    auto f = storage::File::Open(path, storage::ShareMode::kShared, true);
    return f->IsLockedByOther(storage::kShareByte, 1, storage::LockKind::kExclusive);
  } catch (const StorageError& e) {
    return e.info().osCode == storage::kOsSharingViolation;
  }
}

// --- Locking and writing -------------------------------------------------

void DBLOCK(bool record, Where where) {
  WorkArea& w = Cur();
  storage::Table& t = w.table();
  // Taken once, so every retry locks the same record.
  const uint32_t recno = t.Recno();
  auto tryOnce = [&] {
    bool got = false;
    // A handled error leaves got false, and the attempt is made again.
    Attempt([&] { got = record ? t.LockRecord(recno) : t.LockFile(); }, where);
    return got;
  };
  RetryWithBusyBox(tryOnce);
}

void DBAPP(Where where) {
  // The table lock serialises appends; the call ends by also locking the new record.
  DBLOCK(false, where);
  WorkArea& w = Cur();
  uint32_t recno = 0;
  auto tryOnce = [&] {
    errors::SetNetErr(false);
    return Attempt([&] { recno = w.table().Append(); }, where);
  };
  RetryWithBusyBox(tryOnce);
  errors::SetNetErr(false);
  Attempt([&] { w.GoTo(recno); }, where);
  DBLOCK(true, where);
}

void DBDEL(bool commit, Where where) {
  WorkArea& w = Cur();
  if (w.Eof()) return;
  DBLOCK(false, where);
  Attempt(
      [&] {
        // Back to the record itself by number: a step back would pass over
        // it if another workstation had deleted it meanwhile, and mark the
        // record before it instead.
        const uint32_t self = w.Recno();
        // The following record is found before the delete, while the current record is still a
        // normal one.
        w.Skip(1);
        const bool atEnd = w.Eof();
        const uint32_t next = w.Recno();
        w.GoTo(self);
        w.table().Delete();
        if (commit) {
          w.table().Commit();
          // Re-reads the record after it has been written to disk.
          w.table().Go(w.table().Recno());
        } else {
          w.table().Flush();
        }
        // The deleted record was the last, so the cursor goes to end of file: bottom, then one
        // step past it.
        if (atEnd) {
          w.GoBottom();
          w.Skip(1);
        } else {
          w.GoTo(next);
        }
        // Also releases the table lock taken above.
        w.table().UnlockAll();
      },
      where);
}

bool DELREC(Where where) {
  if (Cur().Eof()) {
    CurrentUi().Beep(440, 55);
    return false;
  }
  // The screen may move the record while the question is open (a repaint
  // after deletions elsewhere): the answer is about the record asked on.
  const uint32_t asked = Cur().Recno();
  if (!PopYes(POPMSG("Confermi la cancellazione?", kMsgOkCancel))) return false;
  Attempt([&] { Cur().GoTo(asked); }, where);
  DBDEL(true, where);
  return true;
}

// Scans the table from its last record: when the newest live, non-blank code is "        41", the
// answer is "        42", padded on the left to 10; an empty table gives "         1".
std::string NEXTCODE(bool lock, Where where) {
  WorkArea& w = Cur();
  if (lock) DBLOCK(false, where);
  std::string code;
  Attempt(
      [&] {
        storage::Table& t = w.table();
        const uint32_t remembered = t.Recno();
        // Flushed first, so ReadRecord sees records written through the buffer.
        t.Flush();
        const int field = w.FieldIndex("CODICE");
        const storage::Field& f = t.fields()[size_t(field)];
        std::vector<uint8_t> rec(t.recordLength());
        long last = 0;
        // Entry order from the end: deleted records and blank codes (a
        // record appended just now) are passed over.
        for (uint32_t r = t.RecordCount(); r >= 1; --r) {
          t.ReadRecord(r, rec.data());
          // Byte 0 of a record is its deletion flag; '*' marks a deleted one.
          if (rec[0] == '*') continue;
          std::string text(reinterpret_cast<const char*>(rec.data() + f.offset), f.length);
          if (Trim(text).empty()) continue;
          last = long(VAL(text).value);
          break;
        }
        code = PadLeft(std::to_string(last + 1), 10);
        // The raw reads do not move the cursor, but it is put back on the record current at entry.
        w.GoTo(remembered);
      },
      where);
  // With lock the caller ends holding the new record's lock; without it every lock is released.
  if (lock) DBLOCK(true, where);
  else DBUNLOCK(where);
  return code;
}

void DBCOMMIT(Where where) {
  Attempt(
      [&] {
        storage::Table& t = Cur().table();
        t.Commit();
        t.Go(t.Recno());
      },
      where);
}

void DBUNLOCK(Where where) {
  Attempt([&] { Cur().table().UnlockAll(); }, where);
}

void DBRECALL(Where where) {
  Attempt([&] { Cur().table().Recall(); }, where);
}

// --- Indexes -------------------------------------------------------------

void ORDADD(const std::string& fileName, Where where) {
  // Made a full path, so it compares equal with the paths ORDLIST returns.
  const std::string path = FULLNAME(DataFile(fileName, ".NTX"));
  Attempt([&] { Cur().AddOrder(path); }, where);
}

void ORDBUILD(const std::string& fileName, const std::string& tagName, const std::string& keyText,
              const std::string& condition, Where where) {
  const std::string path = FULLNAME(DataFile(fileName, ".NTX"));
  const std::string tag = tagName.empty() ? Upper(fs::path(path).stem().string()) : Upper(tagName);
  Attempt(
      [&] {
        WorkArea& w = Cur();
        // Buffered changes go to disk before the build reads the table.
        w.table().Flush();
        storage::Index::Create(path, w.table(), tag, StripFieldArrows(keyText), condition);
        w.AddOrder(path);
        // The new order is the last one added, so its number is the order count.
        w.SetControlling(int(w.OrderCount()));
      },
      where);
}

std::vector<std::string> ORDLIST() {
  std::vector<std::string> out;
  WorkArea& w = Cur();
  for (int i = 1; i <= int(w.OrderCount()); ++i) out.push_back(w.IndexAt(i)->path());
  return out;
}

std::vector<std::string> ORDLIST(const std::string& except) {
  // Full paths compared in upper case, so "view.ntx" drops "VIEW.NTX".
  const std::string drop = Upper(FULLNAME(DataFile(except, ".NTX")));
  std::vector<std::string> out;
  for (const std::string& p : ORDLIST())
    if (Upper(p) != drop) out.push_back(p);
  return out;
}

void ORDLIST(const std::vector<std::string>& files, Where where) {
  for (const std::string& f : files) ORDADD(f, where);
}

std::string ORDBAGNAME(int n) {
  storage::Index* ix = Cur().IndexAt(n);
  return ix ? ix->path() : std::string();
}

// --- Views ---------------------------------------------------------------

std::string ViewFile(int area) { return ViewPrefix() + std::to_string(area) + ".NTX"; }

void DBSETVIEW(const std::function<bool()>& keep, const std::string& forText, Where where) {
  // Any view already in place is cleared, so the key, the order list and orderBefore are taken
  // from the real orders.
  DBCLEARVIEW(where);
  WorkArea& w = Cur();
  const int n = w.number();
  const std::string view = FULLNAME(ViewFile(n));
  std::vector<std::string> files = ORDLIST(view);
  storage::Index* controlling = w.IndexAt(w.controlling());
  const std::string key = controlling ? controlling->keyText() : std::string();
  const auto top = w.TopScope(), bottom = w.BottomScope();
  // A box of our own is shown only when the caller has none, and only that one is closed at the
  // end.
  const bool ownBox = !WaitBoxOpen();
  if (ownBox) POPWAIT("Elaborazione in corso...");
  ViewState& state = ViewOf(n);
  // orderBefore is not overwritten with the view's own order number.
  if (!controlling || controlling->path() != view) state.orderBefore = w.controlling();
  Attempt(
      [&] {
        // All orders are closed while the view file is rebuilt; the others are reopened in their
        // order, and the view, added last, becomes controlling with the old scope.
        w.CloseOrders();
        // Build over the records the caller keeps: the current record is
        // moved along so that `keep` sees it.
        storage::Table& t = w.table();
        storage::Index::Create(view, t, std::string(1, kTempMark) + "VIEW" + std::to_string(n),
                               key.empty() ? t.fields()[0].name : key, "!DELETED()",
                               [&](uint32_t recno) {
                                 t.Go(recno);
                                 return keep();
                               });
        for (const std::string& f : files) w.AddOrder(f);
        w.AddOrder(view);
        w.SetControlling(int(w.OrderCount()));
        w.SetScope(top, bottom);
      },
      where);
  state.condition = forText;
  if (ownBox) POPMSG();
  Attempt([&] { w.GoTop(); }, where);
}

void DBCLEARVIEW(Where where) {
  WorkArea& w = Cur();
  if (!w.Used()) return;
  const int n = w.number();
  const std::string view = FULLNAME(ViewFile(n));
  storage::Index* controlling = w.IndexAt(w.controlling());
  ViewState& state = ViewOf(n);
  // A view is present when its file exists or when the controlling order is that file.
  const bool hasView = storage::FileExists(view) || (controlling && controlling->path() == view);
  if (!hasView) return;
  const auto top = w.TopScope(), bottom = w.BottomScope();
  const std::vector<std::string> files = ORDLIST(view);
  Attempt(
      [&] {
        w.CloseOrders();
        EraseViewFile(n);
        for (const std::string& f : files) w.AddOrder(f);
        // Goes back to the order remembered when the view was set, or to order 0 when none was.
        w.SetControlling(state.orderBefore.value_or(0));
        w.SetScope(top, bottom);
        w.GoTop();
      },
      where);
  state = {};
}

const std::string& ViewCondition() { return ViewOf(Cur().number()).condition; }

// --- Incremental search --------------------------------------------------

void KEYSEARCH() { g_searchBuffer.clear(); }

const std::string& KeySearchBuffer() { return g_searchBuffer; }

void KEYSEARCH(const std::function<void()>& redraw, int keyCode, Where where) {
  WorkArea& w = Cur();
  // The reset runs before the key filter, so moving the cursor empties the buffer even when the
  // key is then ignored.
  if (w.Recno() != g_searchEndedAt) g_searchBuffer.clear();
  if (keyCode != 8 && (keyCode < 32 || keyCode > 126)) return;
  const uint32_t remembered = w.Recno();
  if (keyCode == 8) {
    if (!g_searchBuffer.empty()) g_searchBuffer.pop_back();
  } else {
    g_searchBuffer += Upper(std::string(1, char(keyCode)));
  }
  Attempt(
      [&] {
        // A failed seek drops the character just typed and puts the cursor back: with "RO" found,
        // an "X" with no key "ROX" leaves "RO" and the same record.
        if (!w.Seek(g_searchBuffer)) {
          if (!g_searchBuffer.empty()) g_searchBuffer.pop_back();
          w.GoTo(remembered);
        }
        if (w.Recno() != remembered && redraw) redraw();
      },
      where);
  // Taken after the seek, so the next key can tell whether the cursor moved in between.
  g_searchEndedAt = w.Recno();
}

// --- Protected work ------------------------------------------------------

void Protected(const std::function<void()>& work, Where where) { Attempt(work, where); }

ScopedTable::ScopedTable(const std::string& table, const std::vector<std::string>& tags, bool shared,
                         bool readOnly, bool newArea, Where where)
    : previous_(WorkAreas::Get().selected()) {
  // When any step fails, the area is closed, the caller's area is selected again and the error
  // goes on.
  try {
    DBOPEN(newArea, table, "", shared, readOnly, where);
    area_ = WorkAreas::Get().selected();
    for (const std::string& tag : tags) ORDADD(tag, where);
    if (!tags.empty()) Attempt([&] { area().GoTop(); }, where);
  } catch (...) {
    DBCLOSE();
    WorkAreas::Get().Select(previous_);
    throw;
  }
  // DBOPEN left the table's area selected; the caller's selection comes back.
  WorkAreas::Get().Select(previous_);
}

ScopedTable::~ScopedTable() {
  // Checked before AreaSelection changes the selection, which tells whether the caller was on this
  // table's area.
  const bool ownSelected = WorkAreas::Get().selected() == area_;
  {
    AreaSelection select(area_);
    try {
      DBCLOSE();
    } catch (...) {
      // An error break while closing must not escape a destructor.
    }
  }
  if (ownSelected) WorkAreas::Get().Select(previous_);
}

}  // namespace torv::data
