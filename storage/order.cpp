#include "storage/order.h"

#include <cstring>
#include <vector>

#include "storage/error.h"

namespace torv::storage {

Order::Order(Index& index) : ix_(index) {}

void Order::SetScope(std::optional<std::string> top, std::optional<std::string> bottom) {
  auto cut = [&](std::optional<std::string>& s) {
    if (s && s->size() > ix_.keyLength()) s->resize(ix_.keyLength());
  };
  top_ = std::move(top);
  bottom_ = std::move(bottom);
  cut(top_);
  cut(bottom_);
}

bool Order::BelowTop(const std::string& key) const {
  return top_ && std::memcmp(key.data(), top_->data(), top_->size()) < 0;
}

bool Order::AboveBottom(const std::string& key) const {
  return bottom_ && std::memcmp(key.data(), bottom_->data(), bottom_->size()) > 0;
}

uint64_t Order::ScopeStart() { return top_ ? ix_.Rank(top_->data(), top_->size(), 0) : 0; }

uint64_t Order::ScopeEnd() {
  return bottom_ ? ix_.Rank(bottom_->data(), bottom_->size(), Index::kPastAllRecnos) : ix_.KeyCount();
}

void Order::SetEof() {
  eof_ = true;
  cursor_.path.clear();
}

// The entry under the cursor becomes the current record. An entry for a
// record the table does not have (an index left over from before a pack)
// would make the blank record past the end current as if it were a row.
void Order::Take() {
  ix_.Entry(cursor_, &key_, &recno_);
  if (!ix_.table().HasRecord(recno_)) {
    const uint32_t recno = recno_;
    SetEof();
    throw StorageError::Corrupt(ix_.path(), "key for record " + std::to_string(recno) + " of a table with " +
                                                std::to_string(ix_.table().RecordCount()) + " records");
  }
  eof_ = false;
}

// Brings the cursor onto the current record. False when the record has no
// entry any more; the cursor then stands on the entry that follows where it
// was (empty at the end).
bool Order::Sync() {
  if (eof_) return false;
  std::string k;
  uint32_t r = 0;
  if (cursor_.generation == ix_.generation() && !cursor_.path.empty()) {
    ix_.Entry(cursor_, &k, &r);
    if (r == recno_ && k == key_) return true;
  }
  auto at = [&](const std::string& key) {
    if (!ix_.SeekGE(key.data(), key.size(), recno_, &cursor_)) return false;
    ix_.Entry(cursor_, &k, &r);
    return r == recno_ && k == key;
  };
  Table& t = ix_.table();
  if (t.HasRecord(recno_)) {
    std::vector<uint8_t> rec(t.recordLength());
    t.ReadRecord(recno_, rec.data());
    std::string now;
    if (ix_.KeyOf(rec.data(), &now) && at(now)) {
      key_ = now;
      return true;
    }
  }
  return at(key_);
}

void Order::GoTop() {
  Index::ReadLock lock(ix_);
  found_ = bof_ = false;
  const bool ok = top_ ? ix_.SeekGE(top_->data(), top_->size(), 0, &cursor_) : ix_.First(&cursor_);
  if (ok) Take();
  if (!ok || AboveBottom(key_)) {
    SetEof();
    bof_ = true;
  }
}

void Order::GoBottom() {
  Index::ReadLock lock(ix_);
  found_ = bof_ = false;
  bool ok;
  if (bottom_ && ix_.SeekGE(bottom_->data(), bottom_->size(), Index::kPastAllRecnos, &cursor_))
    ok = ix_.Prev(&cursor_);
  else
    ok = ix_.Last(&cursor_);
  if (ok) Take();
  if (!ok || BelowTop(key_)) {
    SetEof();
    bof_ = true;
  }
}

int64_t Order::Skip(int64_t n) {
  Index::ReadLock lock(ix_);
  found_ = bof_ = false;
  int64_t moved = 0;
  if (eof_) {
    if (n >= 0) return 0;
    GoBottom();
    if (eof_) return 0;
    moved = -1;
    ++n;
  }
  bool on = Sync();
  while (n > 0) {
    // A record that lost its key left the cursor on its successor already.
    const bool ok = on ? ix_.Next(&cursor_) : !cursor_.path.empty();
    on = true;
    if (ok) Take();
    if (!ok || AboveBottom(key_)) {
      SetEof();
      return moved;
    }
    --n;
    ++moved;
  }
  while (n < 0) {
    const bool ok = on || !cursor_.path.empty() ? ix_.Prev(&cursor_) : ix_.Last(&cursor_);
    on = true;
    std::string key;
    uint32_t recno = 0;
    if (ok) ix_.Entry(cursor_, &key, &recno);
    if (!ok || BelowTop(key)) {
      // Stay on the first key of the scope.
      GoTop();
      bof_ = true;
      return moved;
    }
    Take();
    ++n;
    --moved;
  }
  return moved;
}

bool Order::Seek(std::string_view key, bool softSeek) {
  Index::ReadLock lock(ix_);
  bof_ = false;
  const size_t len = std::min<size_t>(key.size(), ix_.keyLength());
  // A key longer than the index can only match when the rest is blank.
  bool exact = key.find_first_not_of(' ', len) == std::string_view::npos;
  std::string want(key.substr(0, len));
  bool ok = ix_.SeekGE(want.data(), len, 0, &cursor_);
  if (ok) Take();
  if (ok && BelowTop(key_)) {
    ok = ix_.SeekGE(top_->data(), top_->size(), 0, &cursor_);
    exact = false;
    if (ok) Take();
  }
  if (ok && AboveBottom(key_)) ok = false;
  found_ = ok && exact && std::memcmp(key_.data(), want.data(), len) == 0;
  if (!found_ && (!ok || !softSeek)) SetEof();
  return found_;
}

void Order::GoTo(uint32_t recno) {
  found_ = bof_ = false;
  Table& t = ix_.table();
  if (!t.HasRecord(recno)) {
    SetEof();
    return;
  }
  std::vector<uint8_t> rec(t.recordLength());
  t.ReadRecord(recno, rec.data());
  ix_.EvaluateKey(rec.data(), &key_);
  recno_ = recno;
  eof_ = false;
  cursor_.path.clear();  // found again from the record on the next move
}

bool Order::GoToKeyNo(uint64_t n) {
  Index::ReadLock lock(ix_);
  found_ = bof_ = false;
  const uint64_t start = ScopeStart();
  if (n < 1 || n > ScopeEnd() - std::min(ScopeEnd(), start) || !ix_.SeekRank(start + n - 1, &cursor_)) {
    SetEof();
    return false;
  }
  Take();
  return true;
}

uint64_t Order::KeyNo() {
  Index::ReadLock lock(ix_);
  if (!Sync() || BelowTop(key_) || AboveBottom(key_)) return 0;
  return ix_.Rank(key_.data(), key_.size(), recno_) + 1 - ScopeStart();
}

uint64_t Order::KeyCount() {
  Index::ReadLock lock(ix_);
  const uint64_t start = ScopeStart(), end = ScopeEnd();
  return end > start ? end - start : 0;
}

}  // namespace torv::storage
