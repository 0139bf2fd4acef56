// Navigation of a table in the order of one of its indexes, within optional
// top and bottom scopes. The data layer keeps one Order per open index of a
// work area and moves the controlling one.
//
// The current position is a record number and its key. Whenever the index
// changed since the last move (here or at another workstation), the position
// is found again from the record's present key, so the current record stays
// current even when its key changed; a record that lost its key (deleted)
// is passed over by the next skip. A key whose record number lies past the
// end of the table is a corruption error of the index.
//
// Scopes are key prefixes: a key is in scope when its first bytes are not
// below the top scope and not above the bottom scope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/index.h"

namespace torv::storage {

class Order {
 public:
  explicit Order(Index& index);

  Index& index() { return ix_; }

  void SetScope(std::optional<std::string> top, std::optional<std::string> bottom);
  void ClearScope() { SetScope(std::nullopt, std::nullopt); }
  const std::optional<std::string>& topScope() const { return top_; }
  const std::optional<std::string>& bottomScope() const { return bottom_; }

  // First / last key in scope; end of file when the scope is empty.
  void GoTop();
  void GoBottom();
  // Moves n keys (negative: back). Past the last key: end of file. Before
  // the first: stays on the first with Bof(). At end of file a step back
  // goes to the last key. Returns the number of keys really moved.
  int64_t Skip(int64_t n);
  // First key starting with `key`. Not found: with softSeek the next key in
  // scope (or end of file), otherwise end of file. Returns Found().
  bool Seek(std::string_view key, bool softSeek);
  // Makes a record current by number, whether or not it has a key.
  void GoTo(uint32_t recno);
  // The n-th key within the scope (1-based); false and end of file outside
  // 1..KeyCount().
  bool GoToKeyNo(uint64_t n);

  // Position of the current key within the scope, 1-based; 0 at end of file
  // or when the current record has no key.
  uint64_t KeyNo();
  // Keys within the scope.
  uint64_t KeyCount();

  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool Found() const { return found_; }
  uint32_t Recno() const { return eof_ ? 0 : recno_; }
  const std::string& Key() const { return key_; }

 private:
  bool Sync();
  void Take();
  void SetEof();
  bool AboveBottom(const std::string& key) const;
  bool BelowTop(const std::string& key) const;
  uint64_t ScopeStart();
  uint64_t ScopeEnd();

  Index& ix_;
  std::optional<std::string> top_, bottom_;
  IndexCursor cursor_;
  std::string key_;
  uint32_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = false;
  bool found_ = false;
};

}  // namespace torv::storage
