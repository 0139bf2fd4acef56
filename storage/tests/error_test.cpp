#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "storage/error.h"

namespace torv::storage {
namespace {

// The error handler picks its message by these codes: a code it lists must
// mean what the handler says of it, and an errno without a counterpart gets
// none (the handler then shows the system's own text), never general
// failure, which it shows as an unformatted disk. The codes are written out
// as numbers: they are the handler's (Windows numbering), not ours to move.
TEST(StorageError, ErrnoValuesGetTheirWindowsCodes) {
  constexpr int kDiskFull = 2016;
  struct {
    int err;
    int os;
    bool diskFull;  // else the sub-code of a plain failed write
  } cases[] = {
      {ENOENT, 2, false},  {ENOTDIR, 3, false}, {EACCES, 5, false},  {EROFS, 19, false},
      {EAGAIN, 32, false}, {ENOLCK, 33, false}, {EMFILE, 4, false},  {ENFILE, 4, false},
      {ENOSPC, 112, true}, {EDQUOT, 112, true}, {ESTALE, 0, false},  {ENAMETOOLONG, 0, false},
      {EINVAL, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.err));
    const StorageError e = StorageError::FromErrno(c.err, 24, "/d/T.DBF", "write");
    EXPECT_EQ(e.info().genCode, 24);
    EXPECT_EQ(e.info().osCode, c.os);
    if (c.diskFull) {
      EXPECT_EQ(e.info().subCode, kDiskFull);
    } else {
      EXPECT_EQ(e.info().subCode, kSubWrite);
      EXPECT_NE(e.info().subCode, kDiskFull);
    }
    EXPECT_EQ(e.info().description, std::strerror(c.err));
  }
}

// The errors the engine makes up itself carry the codes the handler turns
// into a quiet retry or the corruption message.
TEST(StorageError, OwnErrorsCarryTheHandlersCodes) {
  struct {
    const char* what;
    StorageError e;
    int gen, sub, os;
    bool canDefault;
  } cases[] = {
      {"corruption", StorageError::Corrupt("/d/T.NTX", "page"), 32, 1012, 0, false},
      {"append lock", StorageError::AppendLock("/d/T.DBF"), 40, kSubAppendLock, kOsLockViolation, true},
      {"sharing", StorageError::Sharing("/d/T.DBF", 21, "open"), 21, kSubSharing, 32, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.e.info().genCode, c.gen);
    EXPECT_EQ(c.e.info().subCode, c.sub);
    EXPECT_EQ(c.e.info().osCode, c.os);
    EXPECT_EQ(c.e.info().canDefault, c.canDefault);
  }
}

}  // namespace
}  // namespace torv::storage
