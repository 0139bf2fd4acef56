/*
 * Each WorkArea holds one open table, its index orders and its position flags (eof, bof, found).
 * Moves go through the controlling order when one is set, and Follow then puts the table on that
 * order's record. With no order set, moves follow record numbers and pass over deleted records.
 * WorkAreas is one process-wide list of areas, numbered from 1 and created on demand, with one
 * area selected, and Open attaches to that area. AreaSelection restores the previous selection
 * when it ends, and OrderReadLock holds guards on a table and its controlling index while it
 * lives.
 */
#include "data/workarea.h"

#include <exception>

#include "errors/errorsys.h"
#include "storage/error.h"
#include "util/text.h"

namespace torv::data {

using storage::StorageError;

namespace {
// Every access through table() on an area with no table attached ends here, with the area number
// in the error.
[[noreturn]] void NotOpen(int area) {
  throw StorageError::Argument("", "work area " + std::to_string(area), "no table is open");
}
}  // namespace

storage::Table& WorkArea::table() {
  if (!table_) NotOpen(number_);
  return *table_;
}

// Detaching first closes any previous table, and with it its locks, before the new one is stored.
// The alias is kept in upper case so ByAlias matches it in any case.
void WorkArea::Attach(std::string alias, std::unique_ptr<storage::Table> table) {
  Detach();
  alias_ = Upper(alias);
  table_ = std::move(table);
  GoTop();
}

void WorkArea::Detach() {
  // Taking table_ out first makes the area read as unused even if Close throws below.
  std::unique_ptr<storage::Table> t = std::move(table_);
  alias_.clear();
  eof_ = true;
  bof_ = found_ = false;
  // The table closes while its indexes are still attached, so a pending
  // record write keeps them right. Whatever fails, the area ends free and
  // the files close, which releases every lock this workstation held.
  std::exception_ptr failure;
  if (t) {
    try {
      t->Close();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  orders_.clear();
  indexes_.clear();
  controlling_ = 0;
  t.reset();
  // The Close failure surfaces only after the area is fully reset.
  if (failure) std::rethrow_exception(failure);
}

// The Order and its Index sit at the same position in both vectors, so order n is element n-1 of
// each. Only the first order added becomes controlling.
void WorkArea::AddOrder(const std::string& path) {
  auto ix = storage::Index::Open(path, table());
  orders_.push_back(std::make_unique<storage::Order>(*ix));
  indexes_.push_back(std::move(ix));
  if (controlling_ == 0) SetControlling(int(orders_.size()));
}

void WorkArea::CloseOrders() {
  // Flushing first lets a pending record write reach the indexes while they are still attached.
  if (table_) table_->Flush();
  orders_.clear();
  indexes_.clear();  // detaches each index from the table
  controlling_ = 0;
}

void WorkArea::SetControlling(int order) {
  // An out-of-range order, 0 included, means entry order. A positioned area stays on the same
  // record under the new order.
  controlling_ = (order >= 1 && order <= int(orders_.size())) ? order : 0;
  if (table_ && !eof_) GoTo(table_->Recno());
}

// Returns null for 0 or an out-of-range order, so OrderReadLock adds no index guard in entry
// order.
storage::Index* WorkArea::IndexAt(int order) {
  return order >= 1 && order <= int(indexes_.size()) ? indexes_[size_t(order - 1)].get() : nullptr;
}

storage::Order* WorkArea::ControllingOrder() {
  return controlling_ ? orders_[size_t(controlling_ - 1)].get() : nullptr;
}

// Scopes belong to the controlling order: with none, SetScope does nothing and both getters give
// nullopt.
void WorkArea::SetScope(std::optional<std::string> top, std::optional<std::string> bottom) {
  if (auto* o = ControllingOrder()) o->SetScope(std::move(top), std::move(bottom));
}

std::optional<std::string> WorkArea::TopScope() {
  auto* o = ControllingOrder();
  return o ? o->topScope() : std::nullopt;
}

std::optional<std::string> WorkArea::BottomScope() {
  auto* o = ControllingOrder();
  return o ? o->bottomScope() : std::nullopt;
}

void WorkArea::Follow(storage::Order& o) {
  eof_ = o.Eof();
  bof_ = o.Bof();
  table().Flush();
  // At end of file the table goes to RecordCount()+1, the record past the last. The flush saves a
  // pending write before the move.
  table_->Go(o.Eof() ? table_->RecordCount() + 1 : o.Recno());
}

// Entry order: record numbers, deleted records passed over. Returns how
// many records it moved (signed): fewer than asked at either end, as the
// index orders count.
int64_t WorkArea::EntrySkip(int64_t n) {
  storage::Table& t = table();
  const uint32_t count = t.RecordCount();
  // From eof the walk starts at count+1, so Skip(-1) reaches the last live record.
  int64_t r = eof_ ? int64_t(count) + 1 : int64_t(t.Recno());
  const int step = n >= 0 ? 1 : -1;
  int64_t moved = 0;
  // Records 1..5 with 2 and 4 deleted, starting on 1, Skip(3): 3 (moved 1), 5 (moved 2), then past
  // the end, so eof is set and the call returns 2.
  for (int64_t left = n >= 0 ? n : -n; left > 0; --left) {
    int64_t next = r + step;
    while (next >= 1 && next <= int64_t(count)) {
      t.Go(uint32_t(next));
      if (!t.Deleted()) break;
      next += step;
    }
    if (next > int64_t(count)) {
      eof_ = true;
      t.Go(count + 1);
      return moved;  // as in index order, the step onto end of file is no move
    }
    // The table goes back to r, the last live record reached, so a step before the start leaves
    // the area on a record.
    if (next < 1) {  // before the first: stay on the first live record
      bof_ = true;
      t.Go(uint32_t(r));
      return moved;
    }
    r = next;
    eof_ = false;
    moved += step;
  }
  t.Go(uint32_t(r));
  return moved;
}

void WorkArea::GoTop() {
  found_ = bof_ = false;
  if (auto* o = ControllingOrder()) {
    o->GoTop();
    return Follow(*o);
  }
  eof_ = true;
  storage::Table& t = table();
  // With every record deleted, or none at all, GoTop sets both eof and bof, on the record past the
  // last.
  for (uint32_t r = 1; r <= t.RecordCount(); ++r) {
    t.Go(r);
    if (!t.Deleted()) {
      eof_ = false;
      return;
    }
  }
  t.Go(t.RecordCount() + 1);
  bof_ = true;
}

void WorkArea::GoBottom() {
  found_ = bof_ = false;
  if (auto* o = ControllingOrder()) {
    o->GoBottom();
    return Follow(*o);
  }
  storage::Table& t = table();
  // Unlike GoTop, an all-deleted table sets only eof here.
  for (uint32_t r = t.RecordCount(); r >= 1; --r) {
    t.Go(r);
    if (!t.Deleted()) {
      eof_ = false;
      return;
    }
  }
  eof_ = true;
  t.Go(t.RecordCount() + 1);
}

int64_t WorkArea::Skip(int64_t n) {
  found_ = bof_ = false;
  if (auto* o = ControllingOrder()) {
    // The order is first placed on the table's current record, so a position reached by other
    // means is where the skip starts; at eof the order keeps its own position.
    if (!eof_) o->GoTo(table().Recno());
    int64_t moved = o->Skip(n);
    Follow(*o);
    return moved;
  }
  table().Flush();
  return EntrySkip(n);
}

bool WorkArea::Seek(std::string_view key, bool softSeek) {
  auto* o = ControllingOrder();
  // Seek needs a controlling order. bof is cleared after Follow, so a seek never reports it.
  if (!o) throw StorageError::Argument(table().path(), "seek", "no controlling order");
  found_ = o->Seek(key, softSeek);
  Follow(*o);
  bof_ = false;
  return found_;
}

void WorkArea::GoTo(uint32_t recno) {
  found_ = bof_ = false;
  storage::Table& t = table();
  t.Flush();
  if (auto* o = ControllingOrder()) {
    // When the order reports eof for the record, for instance one it does not hold, the table
    // parks past the last record.
    o->GoTo(recno);
    eof_ = o->Eof();
    t.Go(eof_ ? t.RecordCount() + 1 : recno);
    return;
  }
  t.Go(recno);
  eof_ = t.Eof();
}

uint64_t WorkArea::KeyNo() {
  if (auto* o = ControllingOrder()) {
    if (!eof_) o->GoTo(table().Recno());
    return o->KeyNo();
  }
  // In entry order the key number is the record number, and 0 at eof.
  return eof_ ? 0 : table().Recno();
}

uint64_t WorkArea::KeyCount() {
  if (auto* o = ControllingOrder()) return o->KeyCount();
  // Deleted records count here in entry order, though Skip passes over them.
  return table().RecordCount();
}

bool WorkArea::GoToKeyNo(uint64_t n) {
  found_ = bof_ = false;
  if (auto* o = ControllingOrder()) {
    bool ok = o->GoToKeyNo(n);
    Follow(*o);
    return ok;
  }
  // Without an order the key number is taken as a record number.
  GoTo(uint32_t(n));
  return !eof_;
}

// Returns 0 when no table is attached instead of throwing like table().
uint32_t WorkArea::Recno() const { return table_ ? table_->Recno() : 0; }

// At eof the answer is false without reading the record past the last.
bool WorkArea::Deleted() { return !eof_ && table().Deleted(); }

int WorkArea::FieldIndex(std::string_view name) {
  int i = table().FieldIndex(name);
  if (i < 0) throw StorageError::Argument(table_->path(), "field", "no field " + std::string(name));
  return i;
}

Value WorkArea::Get(std::string_view name) {
  const int i = FieldIndex(name);
  storage::Table& t = *table_;
  const storage::Field& f = t.fields()[size_t(i)];
  // N keeps the field's width and decimals, D is built from its DTOS text, and any type not listed
  // is read as text.
  switch (f.type) {
    case 'N': return Number::FromField(t.GetNumber(i), f.length, f.decimals);
    case 'D': return Date::FromDtos(t.GetDate(i));
    case 'L': return t.GetLogical(i);
    case 'M': return t.GetMemo(i);
    default: return t.GetText(i);
  }
}

std::string WorkArea::GetText(std::string_view name) {
  Value v = Get(name);
  // Memo values are strings too, so memo fields pass.
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  throw StorageError::Argument(table_->path(), "field", std::string(name) + " is not text");
}

void WorkArea::Put(std::string_view name, const Value& v) {
  const int i = FieldIndex(name);
  storage::Table& t = *table_;
  const char type = t.fields()[size_t(i)].type;
  // A nil value blanks the field. A Number is written by value alone, the width coming from the
  // field, and a Date as DTOS text. Anything else must be a bool, or std::get throws.
  if (IsNil(v)) return t.PutBlank(i);
  if (auto* s = std::get_if<std::string>(&v)) return type == 'M' ? t.PutMemo(i, *s) : t.PutText(i, *s);
  if (auto* n = std::get_if<Number>(&v)) return t.PutNumber(i, n->value);
  if (auto* d = std::get_if<Date>(&v)) return t.PutDate(i, d->Dtos());
  return t.PutLogical(i, std::get<bool>(v));
}

// --- WorkAreas ---------------------------------------------------------------

OrderReadLock::OrderReadLock(WorkArea& area) {
  // A closed area takes no guards. The flush puts a pending write on disk before the guards are
  // taken.
  if (!area.Used()) return;
  area.table().Flush();
  records_.emplace(area.table());
  if (storage::Index* ix = area.IndexAt(area.controlling())) lock_.emplace(*ix);
}

AreaSelection::AreaSelection(int area) : previous_(WorkAreas::Get().selected()) {
  WorkAreas::Get().Select(area);
}

AreaSelection::~AreaSelection() { WorkAreas::Get().Select(previous_); }

// The statics are set up once, on the first call, which registers the hook so every error message
// is preceded by releasing this workstation's locks.
WorkAreas& WorkAreas::Get() {
  static WorkAreas areas;
  static const bool releasing = [] {
    errors::SetBeforeMessage([] { WorkAreas::Get().ReleaseLocks(); });
    return true;
  }();
  (void)releasing;
  return areas;
}

void WorkAreas::ReleaseLocks() {
  for (auto& w : areas_) {
    if (!w->Used()) continue;
    storage::Table& t = w->table();
    try {
      // Only a StorageError from UnlockAll leads to DropLocks; other exceptions pass on.
      t.UnlockAll();
    } catch (const StorageError&) {
      t.DropLocks();  // the write failed again: release without it
    }
  }
}

WorkArea& WorkAreas::Area(int number) {
  // Areas are created up to the number asked, each numbered by position: Area(3) on an empty list
  // creates areas 1, 2 and 3.
  if (number < 1) number = 1;
  while (int(areas_.size()) < number) areas_.push_back(std::make_unique<WorkArea>(int(areas_.size()) + 1));
  return *areas_[size_t(number - 1)];
}

int WorkAreas::Select(int number) {
  // Select(0) picks the first unused area, or one past the last: with areas 1 and 2 used, it
  // creates and selects 3.
  if (number == 0) {
    number = 1;
    while (number <= int(areas_.size()) && areas_[size_t(number - 1)]->Used()) ++number;
  }
  Area(number);
  selected_ = number;
  return number;
}

// Returns the first used area whose alias matches in any case, or null.
WorkArea* WorkAreas::ByAlias(std::string_view alias) {
  const std::string a = Upper(alias);
  for (auto& w : areas_)
    if (w->Used() && w->alias() == a) return w.get();
  return nullptr;
}

void WorkAreas::Open(std::string alias, std::unique_ptr<storage::Table> table) {
  Current().Attach(std::move(alias), std::move(table));
}

void WorkAreas::Close(int number) {
  // Out-of-range numbers are ignored, and errors from Detach propagate.
  if (number >= 1 && number <= int(areas_.size())) areas_[size_t(number - 1)]->Detach();
}

// Only a StorageError is swallowed; then area 1 is selected again.
void WorkAreas::CloseAll() {
  for (auto& w : areas_) {
    try {
      w->Detach();
    } catch (const storage::StorageError&) {
      // Closing the rest matters more than the one that failed.
    }
  }
  selected_ = 1;
}

std::vector<int> WorkAreas::UsedAreas() const {
  // Numbers come out in ascending order, as the list is kept by position.
  std::vector<int> used;
  for (auto& w : areas_)
    if (w->Used()) used.push_back(w->number());
  return used;
}

}  // namespace torv::data
