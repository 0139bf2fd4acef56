#include "data/turn.h"

#include "storage/file.h"

namespace torv::data {

Turn::Turn(const std::string& lockFile, Where where) {
  auto open = [&] { lock_ = storage::File::Create(lockFile, storage::ShareMode::kShared); };
  Protected(open, where);
  RetryWithBusyBox([&] {
    bool taken = false;
    Protected(
        [&] {
          if (!lock_->TryLock(0, 1, storage::LockKind::kExclusive)) {
            waited_ = true;
            return;
          }
          taken = lock_->SameFileAs(lockFile);
          // The turn before ours removed the file we locked: whoever comes
          // now makes a new one, so the turn is taken on that.
          if (!taken) open();
        },
        where);
    return taken;
  });
}

Turn::~Turn() {
  if (lock_) storage::RemoveFile(lock_->path());
}

}  // namespace torv::data
