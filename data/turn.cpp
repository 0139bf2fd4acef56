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
          // The turn before ours removes the file we wait on as it ends:
          // whoever comes now makes a new one, and the turn is taken on
          // that, at once, before a busy workstation takes it again.
          while (lock_->TryLock(0, 1, storage::LockKind::kExclusive)) {
            if ((taken = lock_->SameFileAs(lockFile))) return;
            open();
          }
          waited_ = true;
        },
        where);
    return taken;
  });
}

Turn::~Turn() {
  if (lock_) storage::RemoveFile(lock_->path());
}

}  // namespace torv::data
