#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "storage/error.h"

namespace torv::storage {
namespace {

// The error handler picks its message by these codes: a code it lists must
// mean what the handler says of it, and an errno without a counterpart gets
// none (the handler then shows the system's own text), never general
// failure, which it shows as an unformatted disk.
TEST(StorageError, ErrnoValuesGetTheirWindowsCodes) {
  struct {
    int err;
    int os;
    int sub;  // of a failed write
  } cases[] = {
      {ENOENT, kOsFileNotFound, kSubWrite},
      {ENOTDIR, kOsPathNotFound, kSubWrite},
      {EACCES, kOsAccessDenied, kSubWrite},
      {EROFS, kOsWriteProtect, kSubWrite},
      {EAGAIN, kOsSharingViolation, kSubWrite},
      {ENOLCK, kOsLockViolation, kSubWrite},
      {EMFILE, kOsTooManyOpenFiles, kSubWrite},
      {ENFILE, kOsTooManyOpenFiles, kSubWrite},
      {ENOSPC, kOsDiskFull, kSubDiskFull},
      {EDQUOT, kOsDiskFull, kSubDiskFull},
      {ESTALE, kOsNone, kSubWrite},
      {ENAMETOOLONG, kOsNone, kSubWrite},
      {EINVAL, kOsNone, kSubWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.err));
    const StorageError e = StorageError::FromErrno(c.err, kGenWrite, "/d/T.DBF", "write");
    EXPECT_EQ(e.info().osCode, c.os);
    EXPECT_EQ(e.info().subCode, c.sub);
    EXPECT_EQ(e.info().description, std::strerror(c.err));
  }
}

}  // namespace
}  // namespace torv::storage
