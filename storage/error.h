// The error every storage operation throws. It carries the codes the runtime
// error handler sorts on: general code (the class of error), sub-code (the
// driver's own number), operating-system code (Windows numbering, so the
// handler's table reads the same on every platform), file name, operation.
#pragma once

#include <stdexcept>
#include <string>

namespace torv::storage {

// General codes (the runtime's error classes).
enum GenCode : int {
  kGenZeroDiv = 5,
  kGenCreate = 20,
  kGenOpen = 21,
  kGenClose = 22,
  kGenRead = 23,
  kGenWrite = 24,
  kGenCorruption = 32,
  kGenLock = 41,
  kGenAppendLock = 40,
  kGenArg = 1001,  // a programming error in a call: bad field name, bad value
};

// Sub-codes of the table driver.
enum SubCode : int {
  kSubNone = 0,
  kSubDiskFull = 2016,
  kSubCorruption = 1012,
  kSubOpen = 1001,
  kSubCreate = 1004,
  kSubRead = 1010,
  kSubWrite = 1011,
  kSubAppendLock = 1024,
  kSubSharing = 1023,
  kSubBadArg = 1025,
};

// Operating-system codes, Windows numbering.
enum OsCode : int {
  kOsNone = 0,
  kOsFileNotFound = 2,
  kOsPathNotFound = 3,
  kOsTooManyOpenFiles = 4,
  kOsAccessDenied = 5,
  kOsWriteProtect = 19,
  kOsNotReady = 21,
  kOsSectorNotFound = 27,
  kOsGeneralFailure = 31,
  kOsSharingViolation = 32,
  kOsLockViolation = 33,
  kOsFileExists = 80,
  kOsCannotMake = 82,  // no room for another directory entry
  kOsDiskFull = 112,
};

struct ErrorInfo {
  int genCode = 0;
  int subCode = 0;
  int osCode = 0;
  std::string fileName;
  std::string operation;
  std::string description;
  bool canDefault = false;  // the caller may take a default result instead
};

class StorageError : public std::runtime_error {
 public:
  explicit StorageError(ErrorInfo info);
  const ErrorInfo& info() const { return info_; }

  static StorageError Corrupt(const std::string& file, const std::string& what);
  // The new record of a shared append could not be locked; the caller may
  // take a default result and retry.
  static StorageError AppendLock(const std::string& file);
  // Another open's sharing mode refuses ours (osCode: the system's reason);
  // the caller may take a default result and retry.
  static StorageError Sharing(const std::string& file, int genCode, const std::string& operation,
                              int osCode = kOsSharingViolation);
  static StorageError Argument(const std::string& file, const std::string& operation,
                               const std::string& what);
  // From an errno value of a failed system call.
  static StorageError FromErrno(int err, int genCode, const std::string& file,
                                const std::string& operation);

 private:
  ErrorInfo info_;
};

// Windows error number for an errno value; 0 for one without a counterpart.
int OsCodeFromErrno(int err);

}  // namespace torv::storage
