#include "storage/memo_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "storage/coding.h"
#include "storage/error.h"
#include "storage/locks.h"
#include "storage/scoped_lock.h"

namespace torv::storage {

namespace {

constexpr uint32_t kMemoTypeText = 1;
constexpr size_t kBlockHeader = 8;

}  // namespace

MemoFile::MemoFile(std::unique_ptr<File> file, uint32_t blockSize)
    : file_(std::move(file)), blockSize_(blockSize) {}

namespace {

std::vector<uint8_t> NewMemoBytes() {
  std::vector<uint8_t> h(kMemoCreateSize, 0);
  EncodeBE32(h.data(), kMemoCreateSize / kMemoBlockSize);
  EncodeBE32(h.data() + 4, kMemoBlockSize);
  std::memcpy(h.data() + 8, "Quorlin", 8);
  std::memcpy(h.data() + 512, "FlexFile3\x03", 11);
  return h;
}

}  // namespace

bool IsNewMemoFile(const std::string& path) {
  // Read without a sharing lock: the workstation creating the file holds it
  // exclusively until its table is complete.
  const std::vector<uint8_t> fresh = NewMemoBytes();
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(fresh.size() + 1);
  in.read(bytes.data(), std::streamsize(bytes.size()));
  return in.gcount() == std::streamsize(fresh.size()) && std::equal(fresh.begin(), fresh.end(), bytes.begin(),
                                                                    [](uint8_t a, char b) { return a == uint8_t(b); });
}

std::unique_ptr<MemoFile> MemoFile::Create(const std::string& path, ShareMode share, IfExists ifExists) {
  const std::vector<uint8_t> h = NewMemoBytes();
  auto f = File::CreateWhole(path, share, h.data(), h.size(), ifExists);
  return std::unique_ptr<MemoFile>(new MemoFile(std::move(f), kMemoBlockSize));
}

std::unique_ptr<MemoFile> MemoFile::Open(const std::string& path, ShareMode share, bool readOnly) {
  auto f = File::Open(path, share, readOnly);
  uint8_t h[8];
  if (f->Size() < kMemoHeaderSize || f->ReadAt(0, h, sizeof h) != sizeof h)
    throw StorageError::Corrupt(path, "memo file shorter than its header");
  uint32_t blockSize = DecodeBE16(h + 6);
  if (blockSize == 0) throw StorageError::Corrupt(path, "memo block size is zero");
  return std::unique_ptr<MemoFile>(new MemoFile(std::move(f), blockSize));
}

uint32_t MemoFile::BlocksFor(uint64_t textLength) const {
  return static_cast<uint32_t>((kBlockHeader + textLength + blockSize_ - 1) / blockSize_);
}

namespace {
// A read outside windows takes this much, so a small memo costs one read.
constexpr size_t kSmallRead = 512;
// A window of the memo file.
constexpr size_t kWindowBytes = size_t(64) << 10;
}  // namespace

std::string_view MemoFile::View(uint64_t off, size_t n) const {
  if (!windowed_ && file_->share() != ShareMode::kExclusive) {
    small_.resize(std::max(n, kSmallRead));
    return {reinterpret_cast<const char*>(small_.data()), file_->ReadAt(off, small_.data(), small_.size())};
  }
  // Bytes missing from the window may have been appended since it was read.
  if (off < windowStart_ || off + n > windowEnd_) {
    window_.resize(std::max(n, kWindowBytes));
    windowEnd_ = windowStart_ = off;
    windowEnd_ += file_->ReadAt(off, window_.data(), window_.size());
  }
  return {reinterpret_cast<const char*>(window_.data()) + (off - windowStart_), size_t(windowEnd_ - off)};
}

std::string MemoFile::Read(uint32_t block) const {
  const std::string& p = file_->path();
  uint64_t off = uint64_t(block) * blockSize_;
  if (off < kMemoHeaderSize) throw StorageError::Corrupt(p, "memo pointer " + std::to_string(block) + " inside the header");
  std::string_view head = View(off, kBlockHeader);
  if (head.size() < kBlockHeader)
    throw StorageError::Corrupt(p, "memo pointer " + std::to_string(block) + " past the end of the file");
  uint64_t len = DecodeBE32(reinterpret_cast<const uint8_t*>(head.data()) + 4);
  if (kBlockHeader + len <= head.size()) return std::string(head.substr(kBlockHeader, len));
  // A long memo: its length is checked against the file before anything
  // that size is allocated, then read in one piece.
  if (off + kBlockHeader + len > file_->Size())
    throw StorageError::Corrupt(p, "memo length " + std::to_string(len) + " runs past the end of the file");
  std::string text(len, '\0');
  if (file_->ReadAt(off + kBlockHeader, text.data(), len) != len)
    throw StorageError::Corrupt(p, "memo text unreadable");
  return text;
}

void MemoFile::SyncWritten() {
  if (!unsynced_) return;
  file_->Sync();
  unsynced_ = false;
}

int64_t MemoFile::StoredLength(uint32_t block) const {
  uint64_t off = uint64_t(block) * blockSize_;
  uint8_t h[kBlockHeader];
  if (block == 0 || off < kMemoHeaderSize || file_->ReadAt(off, h, sizeof h) != sizeof h) return -1;
  uint64_t len = DecodeBE32(h + 4);
  if (off + kBlockHeader + len > file_->Size()) return -1;
  return static_cast<int64_t>(len);
}

void MemoFile::WriteBlocks(uint32_t block, std::string_view text) {
  // Header, text and NUL padding to the block boundary in one write.
  std::vector<uint8_t> buf(uint64_t(BlocksFor(text.size())) * blockSize_, 0);
  EncodeBE32(buf.data(), kMemoTypeText);
  EncodeBE32(buf.data() + 4, static_cast<uint32_t>(text.size()));
  std::memcpy(buf.data() + kBlockHeader, text.data(), text.size());
  DropWindow();
  unsynced_ = true;
  file_->WriteAt(uint64_t(block) * blockSize_, buf.data(), buf.size());
}

namespace {
// How far past the end of the file a next free block may point.
constexpr uint64_t kMaxGap = uint64_t(1) << 20;
}  // namespace

uint32_t MemoFile::WriteAtFreeBlock(std::string_view text) {
  ScopedSharedUseLock lock(*file_, kMemoLockOffset);
  uint8_t h[4];
  if (file_->ReadAt(0, h, 4) != 4) throw StorageError::Corrupt(path(), "memo header unreadable");
  uint32_t next = DecodeBE32(h);
  // Never place a memo over the header, nor over memos already stored: a
  // next free block behind the end of the file (a damaged header, or a
  // writer that died before updating it) moves to the end. One far past
  // the end is damage, not a reason to grow the file by that much.
  uint32_t first = (kMemoHeaderSize + blockSize_ - 1) / blockSize_;
  if (next < first) throw StorageError::Corrupt(path(), "next free memo block inside the header");
  const uint64_t size = file_->Size();
  if (uint64_t(next) * blockSize_ > size + kMaxGap)
    throw StorageError::Corrupt(path(), "next free memo block past the end of the file");
  const uint64_t endBlock = (size + blockSize_ - 1) / blockSize_;
  if (next < endBlock) next = static_cast<uint32_t>(endBlock);
  uint64_t end = uint64_t(next) + BlocksFor(text.size());
  if (end > UINT32_MAX) throw StorageError::Argument(path(), "write", "memo file full");
  WriteBlocks(next, text);
  EncodeBE32(h, static_cast<uint32_t>(end));
  file_->WriteAt(0, h, 4);
  return next;
}

uint32_t MemoFile::Write(std::string_view text, uint32_t oldBlock) {
  if (text.empty()) return 0;
  if (text.size() > UINT32_MAX - kBlockHeader) throw StorageError::Argument(path(), "write", "memo text too long");
  int64_t oldLen = StoredLength(oldBlock);
  if (oldLen >= 0 && BlocksFor(text.size()) <= BlocksFor(static_cast<uint64_t>(oldLen))) {
    WriteBlocks(oldBlock, text);
    return oldBlock;
  }
  return WriteAtFreeBlock(text);
}

}  // namespace torv::storage
