// A data file opened by the storage engine, with positioned reads and writes
// and byte-range locks. This header is the whole platform surface of the
// engine; file_posix.cpp implements it with open-file-description locks,
// which belong to this open file only (closing another descriptor of the same
// file does not drop them) and exclude other opens in this process too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace torv::storage {

enum class LockKind { kShared, kExclusive };

// How a file is opened with respect to other opens (the sharing mode).
// Emulated by one more lock on kShareByte taken without waiting: a read lock
// for kShared, a write lock for kExclusive. A refusal is a sharing violation.
enum class ShareMode { kShared, kExclusive };

// Just past every lock position the file formats define.
inline constexpr uint64_t kShareByte = 4294967296ULL;

// What creating a file does when its name is taken by then.
enum class IfExists {
  kReplace,  // the new file takes the name
  kKeep,     // the existing file stays; the creation fails with kOsFileExists
};

class File {
 public:
  // Opens an existing file. Throws StorageError (open error, with the sharing
  // violation code when the sharing lock is refused).
  static std::unique_ptr<File> Open(const std::string& path, ShareMode share, bool readOnly);
  // Creates (or truncates) a file and opens it read-write with the given mode.
  static std::unique_ptr<File> Create(const std::string& path, ShareMode share);
  // Creates the file with `data` as its whole content so that it appears
  // complete or not at all: written and synced under a temporary name (the
  // character 127 before the name, cleared by the next start-up if this
  // process dies), then given the name `path`. With IfExists::kKeep a file
  // that has that name by then stays, and a StorageError with kOsFileExists
  // is thrown (the temporary file removed).
  static std::unique_ptr<File> CreateWhole(const std::string& path, ShareMode share, const void* data,
                                           size_t n, IfExists ifExists = IfExists::kReplace);

  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& path() const { return path_; }
  bool readOnly() const { return readOnly_; }
  ShareMode share() const { return share_; }

  // Reads up to n bytes at off; returns the count read (short at end of file).
  size_t ReadAt(uint64_t off, void* buf, size_t n) const;
  // Writes exactly n bytes at off or throws.
  void WriteAt(uint64_t off, const void* buf, size_t n);
  uint64_t Size() const;
  void Truncate(uint64_t size);
  void Sync();
  // Renames the file (atomically over an existing `to`); the open file and
  // its locks stay.
  void RenameTo(const std::string& to);
  // Renames the file to `to` only while nothing has that name; otherwise
  // throws a StorageError with kOsFileExists and keeps its name.
  void RenameToNew(const std::string& to);
  // True when `path` names this open file now; false when it names another
  // file (this one was replaced or removed) or nothing.
  bool SameFileAs(const std::string& path) const;

  // What tells one state of a file from another: which file it is, its size
  // and when its content last changed. Equal stamps mean the same bytes,
  // short of a write that keeps the size within the clock's resolution.
  struct Stamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp GetStamp() const;

  // One attempt; false when another open holds a conflicting lock.
  bool TryLock(uint64_t off, uint64_t len, LockKind kind);
  // Retries every 10 ms until obtained.
  void Lock(uint64_t off, uint64_t len, LockKind kind);
  void Unlock(uint64_t off, uint64_t len);
  // True when another open holds a lock conflicting with `kind` on the range.
  bool IsLockedByOther(uint64_t off, uint64_t len, LockKind kind) const;

 private:
  File(int fd, std::string path, ShareMode share, bool readOnly);
  static std::unique_ptr<File> OpenWith(const std::string& path, int flags, ShareMode share,
                                        bool readOnly, int genCode, const char* op);
  int fd_;
  std::string path_;
  ShareMode share_;
  bool readOnly_;
};

bool FileExists(const std::string& path);
// Removes a file; false when it did not exist or could not be removed.
bool RemoveFile(const std::string& path);
// Renames over an existing target atomically; throws on failure.
void RenameFile(const std::string& from, const std::string& to);
// Gives `from` the second name `to`, which must not exist: a hard link where
// the file system has them, else a copy written and synced under `to` (removed
// again if the copy fails). Throws on failure; never replaces an existing `to`.
void LinkOrCopyFile(const std::string& from, const std::string& to);
// A copy of `from` written and synced under `to`, which must not exist
// (removed again if the copy fails). Throws on failure.
void CopyToNewFile(const std::string& from, const std::string& to);
// Throws the error that writing, replacing or erasing `path` would meet: a
// folder in its place, no write permission on it or on its folder. A missing
// file needs only a writable folder. Lets work over many files refuse before
// it changes any.
void CheckReplaceable(const std::string& path);
// Pause between lock attempts.
void SleepBriefly();

}  // namespace torv::storage
