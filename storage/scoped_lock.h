// Holds a one-byte exclusive lock, waiting for it, for the life of the
// object, in shared use only: an exclusive open already keeps everyone out.
#pragma once

#include "storage/file.h"

namespace torv::storage {

class ScopedSharedUseLock {
 public:
  ScopedSharedUseLock(File& f, uint64_t offset)
      : f_(f), offset_(offset), held_(f.share() == ShareMode::kShared) {
    if (held_) f_.Lock(offset_, 1, LockKind::kExclusive);
  }
  ~ScopedSharedUseLock() {
    if (held_) f_.Unlock(offset_, 1);
  }
  ScopedSharedUseLock(const ScopedSharedUseLock&) = delete;
  ScopedSharedUseLock& operator=(const ScopedSharedUseLock&) = delete;

 private:
  File& f_;
  uint64_t offset_;
  bool held_;
};

}  // namespace torv::storage
