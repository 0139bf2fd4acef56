// Work that the workstations sharing a data folder must do one at a time.
#pragma once

#include <memory>
#include <string>

#include "data/dbaccess.h"

namespace torv::storage {
class File;
}

namespace torv::data {

// A turn at such work: an exclusive lock on `lockFile`, taken when the turn
// is constructed (waited for silently for three seconds, then behind the
// busy box) and given back when it is destroyed. The file is erased while
// still held, so a workstation that waited on it finds its name gone and
// takes the turn on the file the next one makes; none is left behind but
// by a workstation that died. Errors go to the error handler.
class Turn {
 public:
  explicit Turn(const std::string& lockFile, Where where = Where::current());
  ~Turn();
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  // Another workstation had the turn first.
  bool waited() const { return waited_; }

 private:
  std::unique_ptr<storage::File> lock_;
  bool waited_ = false;
};

}  // namespace torv::data
