// The memo file of a table: FoxPro FPT layout, big-endian numbers.
//
//   offset 0    next free block, BE u32 (first block after the memo data)
//          4    zero
//          6    block size, BE u16 (this program: 64)
//          8    "Quorlin" NUL, then zeros to 512
//        512    "FlexFile3" 0x03 0x00, zeros to 1024 (free-space bookkeeping)
//
// A memo starts on a block boundary: type (BE u32, 1 = text), length (BE
// u32), the text; the last block is padded with NUL. Block b is at b x size.
// A new file is 1024 bytes, so the first memo lands at block 16. In shared
// use byte 0 is locked while blocks are allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/file.h"

namespace torv::storage {

inline constexpr uint32_t kMemoBlockSize = 64;
inline constexpr uint32_t kMemoCreateSize = 1024;
inline constexpr uint32_t kMemoHeaderSize = 512;

// True when the file holds exactly what Create writes: no text was ever
// stored in it. False when it cannot be read.
bool IsNewMemoFile(const std::string& path);

class MemoFile {
 public:
  static std::unique_ptr<MemoFile> Create(const std::string& path, ShareMode share,
                                          IfExists ifExists = IfExists::kReplace);
  // Checks the header (size, block size); corruption error when unusable.
  static std::unique_ptr<MemoFile> Open(const std::string& path, ShareMode share, bool readOnly);

  // The text of the memo at `block`. Throws a corruption error when the
  // block lies inside the header or the memo runs past the end of the file.
  // A small memo costs one read. Within a read run (and in exclusive use,
  // where nobody else writes) memos come from a window of the file read in
  // one piece, so neighbours stored one after another cost no more reads.
  std::string Read(uint32_t block) const;
  // Stores `text` and returns its first block (0 for an empty text, which
  // takes no block). When `oldBlock` holds a memo whose blocks can take the
  // new text it is rewritten there; otherwise the text goes to the next free
  // block and the old blocks stay unused until the file is compacted.
  uint32_t Write(std::string_view text, uint32_t oldBlock);

  uint32_t blockSize() const { return blockSize_; }
  File& file() { return *file_; }
  const std::string& path() const { return file_->path(); }

  // Flushes the file to disk when anything was written to it since the
  // last sync.
  void SyncWritten();

  // Within a read run of its table (see Table::ReadRun) Read serves memos
  // from a window read once; off again, or DropWindow, forgets it.
  void UseWindow(bool on) {
    windowed_ = on;
    DropWindow();
  }
  void DropWindow() { windowEnd_ = windowStart_; }

 private:
  MemoFile(std::unique_ptr<File> file, uint32_t blockSize);
  uint32_t BlocksFor(uint64_t textLength) const;
  // Length of the memo at `block`, or -1 when there is no readable one.
  int64_t StoredLength(uint32_t block) const;
  uint32_t WriteAtFreeBlock(std::string_view text);
  void WriteBlocks(uint32_t block, std::string_view text);

  // A view of [off, off + n) of the file as far as it exists (the view can
  // be shorter), from the window when windows are in use.
  std::string_view View(uint64_t off, size_t n) const;

  std::unique_ptr<File> file_;
  uint32_t blockSize_;
  bool unsynced_ = false;
  bool windowed_ = false;
  mutable std::vector<uint8_t> window_;  // bytes [windowStart_, windowEnd_) of the file
  mutable uint64_t windowStart_ = 0, windowEnd_ = 0;
  mutable std::vector<uint8_t> small_;   // one direct read outside windows
};

}  // namespace torv::storage
