// Work areas: numbered slots, each holding at most one open table under an
// alias with its open index files (the order list), the controlling order
// (or none: entry order), and the end-of-file, start and found flags.
// Deleted records are hidden from every move.
//
// One process-wide set of areas; area 1 is selected at start. Screens open
// their tables through dbaccess.h, which works on the selected area.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/index.h"
#include "storage/order.h"
#include "storage/table.h"
#include "util/value.h"

namespace torv::data {

class WorkArea {
 public:
  explicit WorkArea(int number) : number_(number) {}

  int number() const { return number_; }
  const std::string& alias() const { return alias_; }
  bool Used() const { return table_ != nullptr; }
  storage::Table& table();  // throws a programming error when nothing is open

  // --- Orders -------------------------------------------------------------
  // Opens an index file as the next order; the first becomes controlling.
  void AddOrder(const std::string& path);
  void CloseOrders();
  size_t OrderCount() const { return orders_.size(); }
  // 1-based; 0 = entry order.
  int controlling() const { return controlling_; }
  void SetControlling(int order);
  storage::Index* IndexAt(int order);  // nullptr outside 1..OrderCount()
  storage::Order* ControllingOrder();  // nullptr in entry order

  // Scopes of the controlling order (key prefixes); nothing in entry order.
  void SetScope(std::optional<std::string> top, std::optional<std::string> bottom);
  std::optional<std::string> TopScope();
  std::optional<std::string> BottomScope();

  // --- Moves --------------------------------------------------------------
  void GoTop();
  void GoBottom();
  // Moves n records in the current order; returns how many were moved
  // (signed; the step onto end of file is not counted).
  int64_t Skip(int64_t n = 1);
  // Prefix seek on the controlling order; sets Found().
  bool Seek(std::string_view key, bool softSeek = false);
  void GoTo(uint32_t recno);
  // Key number and count within the scope (entry order: record number and
  // count of records).
  uint64_t KeyNo();
  uint64_t KeyCount();
  bool GoToKeyNo(uint64_t n);

  uint32_t Recno() const;
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool Found() const { return found_; }
  bool Deleted();

  // --- Fields of the current record, by name (any case) --------------------
  int FieldIndex(std::string_view name);  // a programming error when absent
  Value Get(std::string_view name);       // typed by the field: text, Number, Date, bool
  std::string GetText(std::string_view name);
  void Put(std::string_view name, const Value& v);

 private:
  friend class WorkAreas;
  void Attach(std::string alias, std::unique_ptr<storage::Table> table);
  void Detach();
  void Follow(storage::Order& o);  // makes the table's current record the order's
  int64_t EntrySkip(int64_t n);

  int number_;
  std::string alias_;
  std::unique_ptr<storage::Table> table_;
  std::vector<std::unique_ptr<storage::Index>> indexes_;
  std::vector<std::unique_ptr<storage::Order>> orders_;
  int controlling_ = 0;
  bool eof_ = true, bof_ = false, found_ = false;
};

// Selects `area` for the life of a scope and the area selected before again
// at its end, whatever leaves the scope (an error break included). The one
// way code that works in another area hands the selection back.
class AreaSelection {
 public:
  explicit AreaSelection(int area);
  ~AreaSelection();
  AreaSelection(const AreaSelection&) = delete;
  AreaSelection& operator=(const AreaSelection&) = delete;

 private:
  int previous_;
};

// A read run (see storage::Index::ReadRun and Table::ReadRun) over `area`
// for a scope that nothing interrupts (a whole repaint or move of a list):
// the read lock of the controlling order's index held, not taken per step,
// and the records read in ascending order read together. A pending record
// change goes to disk first: writing it takes the write locks of the
// table's other indexes, and waiting for one of those while holding this
// read lock can deadlock with a workstation doing the same crosswise.
// Nothing for a free area.
class OrderReadLock {
 public:
  explicit OrderReadLock(WorkArea& area);

 private:
  std::optional<storage::Table::ReadRun> records_;
  std::optional<storage::Index::ReadRun> lock_;
};

class WorkAreas {
 public:
  static WorkAreas& Get();

  int selected() const { return selected_; }
  WorkArea& Current() { return Area(selected_); }
  WorkArea& Area(int number);
  // Selects an area; 0 selects the lowest-numbered free one.
  int Select(int number);
  // The area with that alias (any case), or nullptr.
  WorkArea* ByAlias(std::string_view alias);
  // Puts the table into the selected area (closing what was open there).
  void Open(std::string alias, std::unique_ptr<storage::Table> table);
  void Close(int number);
  void CloseAll();
  std::vector<int> UsedAreas() const;
  // Writes what is pending and releases every lock of every area.
  void ReleaseLocks();

 private:
  std::vector<std::unique_ptr<WorkArea>> areas_;  // index = number - 1
  int selected_ = 1;
};

}  // namespace torv::data
