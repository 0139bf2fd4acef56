/*
 * Builds the StorageError values the engine throws. Each factory fills an ErrorInfo with a general
 * code, sub-code, operating-system code, file name and operation, and the constructor turns the
 * description and file name into the what() message. OsCodeFromErrno maps errno values onto the
 * Windows numbering, and FromErrno combines that mapping with the system's text for the error.
 */
#include "storage/error.h"

#include <cerrno>
#include <cstring>

namespace torv::storage {

namespace {
// Gives the message for std::runtime_error: the description, then ": " and the file name only when
// one is given. For example, "Append lock failed" on file a.dbf reads "Append lock failed: a.dbf".
std::string Describe(const ErrorInfo& i) {
  std::string s = i.description;
  if (!i.fileName.empty()) s += ": " + i.fileName;
  return s;
}
}  // namespace

// Describe reads info before it is moved into info_. The base class is initialised before any
// member, so info is still intact at that point.
StorageError::StorageError(ErrorInfo info) : std::runtime_error(Describe(info)), info_(std::move(info)) {}

StorageError StorageError::Corrupt(const std::string& file, const std::string& what) {
  ErrorInfo i;
  i.genCode = kGenCorruption;
  i.subCode = kSubCorruption;
  i.fileName = file;
  i.operation = "read";
  // The operation is fixed as "read", and the caller's text follows the fixed prefix.
  i.description = "Corruption detected: " + what;
  return StorageError(std::move(i));
}

StorageError StorageError::Sharing(const std::string& file, int genCode, const std::string& operation,
                                   int osCode) {
  ErrorInfo i;
  i.genCode = genCode;
  i.subCode = kSubSharing;
  i.osCode = osCode;
  i.fileName = file;
  i.operation = operation;
  i.description = "Sharing violation";
  i.canDefault = true;
  return StorageError(std::move(i));
}

StorageError StorageError::AppendLock(const std::string& file) {
  ErrorInfo i;
  i.genCode = kGenAppendLock;
  i.subCode = kSubAppendLock;
  // The OS code is always lock violation here, unlike Sharing, which takes the system's reason as
  // a parameter.
  i.osCode = kOsLockViolation;
  i.fileName = file;
  i.operation = "append";
  i.description = "Append lock failed";
  i.canDefault = true;
  return StorageError(std::move(i));
}

StorageError StorageError::Argument(const std::string& file, const std::string& operation,
                                    const std::string& what) {
  ErrorInfo i;
  i.genCode = kGenArg;
  i.subCode = kSubBadArg;
  i.fileName = file;
  i.operation = operation;
  i.description = what;
  return StorageError(std::move(i));
}

// Several errno values fold onto one code: EACCES, EPERM and EISDIR all become access denied, and
// EAGAIN and EBUSY both become sharing violation.
int OsCodeFromErrno(int err) {
  switch (err) {
    case 0: return kOsNone;
    case ENOENT: return kOsFileNotFound;
    case ENOTDIR: return kOsPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kOsAccessDenied;
    case EROFS: return kOsWriteProtect;
    case ENODEV:
    case ENXIO: return kOsNotReady;
    case EIO: return kOsGeneralFailure;
    case EAGAIN:
    case EBUSY: return kOsSharingViolation;
    case ENOLCK: return kOsLockViolation;
    case EEXIST: return kOsFileExists;
    case EMFILE:
    case ENFILE: return kOsTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT: return kOsDiskFull;
    // The error handler shows general failure as an unformatted disk; with
    // no code it shows the technical message with the system's own text.
    default: return kOsNone;
  }
}

StorageError StorageError::FromErrno(int err, int genCode, const std::string& file,
                                     const std::string& operation) {
  ErrorInfo i;
  i.genCode = genCode;
  i.osCode = OsCodeFromErrno(err);
  // A disk-full errno takes precedence over the general code, so a write failing with ENOSPC gets
  // kSubDiskFull rather than kSubWrite. General codes other than open, create, read and write keep
  // the default sub-code 0.
  if (err == ENOSPC || err == EDQUOT) i.subCode = kSubDiskFull;
  else if (genCode == kGenOpen) i.subCode = kSubOpen;
  else if (genCode == kGenCreate) i.subCode = kSubCreate;
  else if (genCode == kGenRead) i.subCode = kSubRead;
  else if (genCode == kGenWrite) i.subCode = kSubWrite;
  i.fileName = file;
  i.operation = operation;
  i.description = std::strerror(err);
  return StorageError(std::move(i));
}

}  // namespace torv::storage
