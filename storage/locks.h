// Byte positions of every lock the data files use. All workstations that
// share a data folder must lock exactly these bytes, so they live in one
// place. They lie far beyond the data; the sharing-mode byte (kShareByte in
// file.h) lies just past all of them.
#pragma once

#include <cstdint>

namespace torv::storage {

// Table file.
inline constexpr uint64_t kLockBase = 4000000000ULL;
// Header / append lock: held while a record is appended or the header rewritten.
inline constexpr uint64_t kAppendLockOffset = kLockBase;
// Record n is locked at kLockBase + n, one byte.
inline constexpr uint64_t RecordLockOffset(uint32_t recno) { return kLockBase + recno; }
// The file lock covers every record-lock byte, through byte 4,294,967,295.
inline constexpr uint64_t kFileLockOffset = kLockBase + 1;
inline constexpr uint64_t kFileLockLength = 294967295ULL;

// Memo file: byte 0, exclusive while blocks are allocated or the header updated.
inline constexpr uint64_t kMemoLockOffset = 0;

// Index file: the write lock covers every read-lock byte.
inline constexpr uint64_t kIndexLockBase = 0xFFFEFFFFULL;  // 4,294,901,759
inline constexpr uint64_t kIndexWriteLockLength = 65537;
inline constexpr uint32_t kIndexReadLockSlots = 65536;     // read lock at base + k, k in 1..65536

static_assert(kFileLockOffset + kFileLockLength == 4294967296ULL);
static_assert(kIndexLockBase + kIndexWriteLockLength == 4294967296ULL);

}  // namespace torv::storage
