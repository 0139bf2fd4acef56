#include "storage/table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "storage/coding.h"
#include "storage/error.h"
#include "storage/field_value.h"
#include "storage/locks.h"
#include "storage/scoped_lock.h"
#include "storage/memo_file.h"
#include "storage/replace.h"

namespace torv::storage {

namespace {

// A file name in the same folder for a temporary copy; the leading
// character 127 marks it as a leftover the start-up may remove.
// The new copy a pack writes beside a file: "PRATICHE.DBF" -> "PRATICHE.PKF",
// "PRATICHE.DBT" -> "PRATICHE.PKT". Neither a temporary name that the
// start-up clean-up erases (after a crash the journal may still need it) nor
// one that a backup of "*.DB?" would take.
std::string TempPathFor(const std::string& path) {
  size_t dot = path.find_last_of('.');
  return path.substr(0, dot) + ".PK" + path.back();
}

// Opens of a table whose files were replaced under them, before giving up.
constexpr int kOpenAttempts = 10;

uint64_t RecordOffset(const TableHeader& h, uint32_t recno) {
  return h.headerLength + uint64_t(recno - 1) * h.recordLength;
}

// The records an exclusive open sees: like shared use, every whole record
// the file holds, also past a header count that lags behind (a writer that
// died before its header write, a copy from another program). Only a tail
// that starts with the end-of-file byte and holds nothing but 0x1A and NUL
// is padding, not records. Anything else past the count that is not a
// record (its first byte neither blank nor '*') is damage: adopting it would
// turn garbage into records, and dropping it could drop data.
uint32_t WholeRecords(const File& file, const TableHeader& h, uint64_t size) {
  const uint64_t whole = std::min<uint64_t>((size - h.headerLength) / h.recordLength, UINT32_MAX - 1);
  if (whole <= h.count) return h.count;
  const uint64_t first = RecordOffset(h, h.count + 1);
  const uint64_t wholeEnd = RecordOffset(h, uint32_t(whole) + 1);
  std::vector<uint8_t> buf(std::min<uint64_t>(size - first, 65536));
  bool padding = true, records = true;
  for (uint64_t off = first; off < size && (padding || records);) {
    const size_t n = file.ReadAt(off, buf.data(), std::min<uint64_t>(buf.size(), size - off));
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t at = off + i;
      const uint8_t b = buf[i];
      if (at == first ? b != kEofByte : b != kEofByte && b != 0) padding = false;
      const bool flag = at < wholeEnd && (at - h.headerLength) % h.recordLength == 0;
      if (flag && b != ' ' && b != '*') records = false;
    }
    off += n;
  }
  if (padding) return h.count;
  if (!records)
    throw StorageError::Corrupt(file.path(), "the bytes past the records the header counts are not records");
  return static_cast<uint32_t>(whole);
}

}  // namespace

std::string MemoPathFor(const std::string& tablePath) {
  size_t slash = tablePath.find_last_of('/');
  size_t dot = tablePath.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return tablePath + ".DBT";
  return tablePath.substr(0, dot) + ".DBT";
}

std::vector<std::string> PackPathsFor(const std::string& tablePath, bool hasMemo) {
  std::vector<std::string> paths{tablePath, TempPathFor(tablePath), JournalFor(tablePath)};
  if (hasMemo) {
    paths.push_back(MemoPathFor(tablePath));
    paths.push_back(TempPathFor(paths.back()));
  }
  return paths;
}

Table::Table(std::unique_ptr<File> file, std::unique_ptr<MemoFile> memo, TableHeader header)
    : file_(std::move(file)), memo_(std::move(memo)), header_(std::move(header)),
      count_(header_.count), record_(header_.recordLength, ' ') {}

Table::~Table() {
  try {
    Close();
  } catch (...) {
    // Close() reports; a destructor cannot.
  }
}

std::unique_ptr<Table> Table::Create(const std::string& path, const std::vector<FieldDef>& fieldList,
                                     ShareMode share, IfExists ifExists) {
  TableHeader h = LayoutHeader(path, fieldList);
  uint8_t y, m, d;
  TodayForHeader(&y, &m, &d);
  h.year = y, h.month = m, h.day = d;
  // The memo file first: the table file appearing is what makes the table.
  std::unique_ptr<MemoFile> memo;
  if (h.hasMemoFields()) memo = MemoFile::Create(MemoPathFor(path), share, ifExists);
  std::vector<uint8_t> area = EncodeHeaderArea(h, 0, y, m, d);
  area.push_back(kEofByte);
  std::unique_ptr<File> file;
  try {
    file = File::CreateWhole(path, share, area.data(), area.size(), ifExists);
  } catch (const StorageError&) {
    // Our memo file beside a table file that is not ours would be taken for
    // its memo file; a memo file this call did not replace is ours alone.
    if (ifExists == IfExists::kKeep && memo && memo->file().SameFileAs(memo->path())) RemoveFile(memo->path());
    throw;
  }
  std::unique_ptr<Table> t(new Table(std::move(file), std::move(memo), std::move(h)));
  t->Go(1);
  return t;
}

std::unique_ptr<Table> Table::Open(const std::string& path, ShareMode share, bool readOnly) {
  std::unique_ptr<File> file;
  for (int attempt = 1;; ++attempt) {
    file = File::Open(path, share, readOnly);
    // A journal beside a table we could open means its writer died while
    // replacing the files (a live one holds them exclusively): finish the
    // replacement, then open what it left.
    if (FileExists(JournalFor(path))) {
      file.reset();
      FinishReplace(JournalFor(path));
      file = File::Open(path, share, readOnly);
    }
    // Another open may have finished that replacement between our open and
    // our look for the journal: we would hold the old table file, removed,
    // beside the new memo file. Holding the file the path names, with our
    // sharing lock on it, no replacement can start until we close it.
    if (file->SameFileAs(path)) break;
    if (attempt == kOpenAttempts) {
      // Replaced again and again: someone is working on the files.
      throw StorageError::Sharing(path, kGenOpen, "open");
    }
  }
  uint64_t size = file->Size();
  std::vector<uint8_t> head(std::min<uint64_t>(size, 65536));
  head.resize(file->ReadAt(0, head.data(), head.size()));
  TableHeader h = DecodeHeader(path, head.data(), head.size(), size);
  uint32_t count = h.count;
  if (share == ShareMode::kExclusive) {
    if (RecordOffset(h, h.count + 1) > size)
      throw StorageError::Corrupt(path, "header counts more records than the file holds");
    count = WholeRecords(*file, h, size);
  }
  std::unique_ptr<MemoFile> memo;
  if (h.hasMemoFields()) memo = MemoFile::Open(MemoPathFor(path), share, readOnly);
  std::unique_ptr<Table> t(new Table(std::move(file), std::move(memo), std::move(h)));
  if (count != t->count_) {
    // Same records as in shared use; the header gets the count at close.
    t->count_ = count;
    t->written_ = !readOnly;
  }
  t->Go(1);
  return t;
}

int Table::FieldIndex(std::string_view name) const {
  size_t end = name.find_last_not_of(' ');
  std::string key = AsciiUpper(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
  for (size_t i = 0; i < header_.fields.size(); ++i)
    if (AsciiUpper(header_.fields[i].name) == key) return static_cast<int>(i);
  return -1;
}

uint32_t Table::RecordCount() const {
  if (share() == ShareMode::kExclusive) return count_;
  uint64_t size = file_->Size();
  if (size < header_.headerLength) return 0;
  const auto n = static_cast<uint32_t>(
      std::min<uint64_t>((size - header_.headerLength) / header_.recordLength, UINT32_MAX - 1));
  known_ = std::max(known_, n);
  return n;
}

bool Table::HasRecord(uint32_t recno) const {
  if (share() == ShareMode::kExclusive) return recno >= 1 && recno <= count_;
  return recno >= 1 && (recno <= known_ || recno <= RecordCount());
}

void Table::ReadRecord(uint32_t recno, uint8_t* buf) const {
  if (!HasRecord(recno))
    throw StorageError::Argument(path(), "read", "record " + std::to_string(recno) + " out of range");
  ReadRecordAt(recno, buf);
}

void Table::ReadRecordAt(uint32_t recno, uint8_t* buf) const {
  if (file_->ReadAt(RecordOffset(header_, recno), buf, header_.recordLength) != header_.recordLength)
    throw StorageError::Corrupt(path(), "record " + std::to_string(recno) + " cut short");
}

// --- Current record ---------------------------------------------------------

namespace {
// What a window of the table file holds at most.
constexpr size_t kWindowBytes = size_t(64) << 10;
}  // namespace

Table::ReadRun::ReadRun(Table& t) : t_(t) {
  if (t_.runDepth_++ == 0 && t_.memo_) t_.memo_->UseWindow(true);
}

Table::ReadRun::~ReadRun() {
  if (--t_.runDepth_ > 0) return;
  t_.DropWindows();
  if (t_.memo_) t_.memo_->UseWindow(false);
}

void Table::DropWindows() {
  windowRecords_ = 0;
  lastRead_ = 0;
  if (memo_) memo_->DropWindow();
}

void Table::Go(uint32_t recno) {
  Flush();
  if (HasRecord(recno)) {
    ReadCurrent(recno);
    recno_ = recno;
    eof_ = false;
  } else {
    std::fill(record_.begin(), record_.end(), ' ');
    recno_ = RecordCount() + 1;
    eof_ = true;
  }
}

// Outside windows one read per record. In a window the records read in
// ascending order come from one read of those that follow.
void Table::ReadCurrent(uint32_t recno) {
  const uint16_t len = header_.recordLength;
  if (runDepth_ > 0 || share() == ShareMode::kExclusive) {
    if (recno < windowFirst_ || recno - windowFirst_ >= windowRecords_) {
      windowRecords_ = 0;
      if (recno == lastRead_ + 1) {
        const uint32_t known = share() == ShareMode::kExclusive ? count_ : known_;
        const size_t want = std::min<uint64_t>(std::max<size_t>(1, kWindowBytes / len), uint64_t(known) - recno + 1);
        window_.resize(want * len);
        const size_t got = file_->ReadAt(RecordOffset(header_, recno), window_.data(), window_.size());
        windowFirst_ = recno;
        windowRecords_ = uint32_t(got / len);
      }
    }
    if (recno >= windowFirst_ && recno - windowFirst_ < windowRecords_) {
      std::memcpy(record_.data(), window_.data() + size_t(recno - windowFirst_) * len, len);
      lastRead_ = recno;
      return;
    }
  }
  ReadRecordAt(recno, record_.data());
  lastRead_ = recno;
}

const Field& Table::FieldAt(int field, const char* op) const {
  if (field < 0 || static_cast<size_t>(field) >= header_.fields.size())
    throw StorageError::Argument(path(), op, "no field number " + std::to_string(field));
  return header_.fields[field];
}

const Field& Table::TypedField(int field, char type, const char* op) const {
  const Field& f = FieldAt(field, op);
  if (f.type != type)
    throw StorageError::Argument(path(), op, std::string("field ") + f.name + " is not of type " + type);
  return f;
}

std::string Table::GetText(int field) const { return FieldBytes(FieldAt(field, "get"), record_.data()); }
double Table::GetNumber(int field) const { return DecodeNumber(TypedField(field, 'N', "get"), record_.data()); }
std::string Table::GetDate(int field) const { return FieldBytes(TypedField(field, 'D', "get"), record_.data()); }
bool Table::GetLogical(int field) const { return DecodeLogical(TypedField(field, 'L', "get"), record_.data()); }
bool Table::IsBlank(int field) const { return FieldIsBlank(FieldAt(field, "get"), record_.data()); }

std::string Table::GetMemo(int field) const {
  const Field& f = TypedField(field, 'M', "get");
  std::optional<uint32_t> block = DecodeMemoBlock(f, record_.data());
  if (!block) throw StorageError::Corrupt(path(), "memo pointer of field " + f.name + " is not a number");
  if (*block == 0) return {};
  return memo_->Read(*block);
}

void Table::RequireWritable(const char* op) const {
  if (readOnly()) throw StorageError::Argument(path(), op, "table opened read-only");
}

// Every change of the current record goes through here: it must exist and,
// in shared use, be locked, so no change can wait in the buffer unlocked.
void Table::MarkChanged() {
  RequireWritable("write");
  if (eof_) throw StorageError::Argument(path(), "write", "no current record");
  if (!RecordLocked(recno_)) throw StorageError::Argument(path(), "write", "record " + std::to_string(recno_) + " not locked");
  recordDirty_ = true;
}

void Table::PutText(int field, std::string_view text) {
  const Field& f = TypedField(field, 'C', "put");
  MarkChanged();
  EncodeText(f, text, record_.data());
}

void Table::PutNumber(int field, double value) {
  const Field& f = TypedField(field, 'N', "put");
  MarkChanged();
  if (!EncodeNumber(f, value, record_.data()))
    throw StorageError::Argument(path(), "put", "value does not fit field " + f.name);
}

void Table::PutDate(int field, std::string_view yyyymmdd) {
  const Field& f = TypedField(field, 'D', "put");
  MarkChanged();
  if (!EncodeDate(f, yyyymmdd, record_.data()))
    throw StorageError::Argument(path(), "put", "invalid date \"" + std::string(yyyymmdd) + "\" for field " + f.name);
}

void Table::PutLogical(int field, bool value) {
  const Field& f = TypedField(field, 'L', "put");
  MarkChanged();
  EncodeLogical(f, value, record_.data());
}

void Table::PutBlank(int field) {
  const Field& f = FieldAt(field, "put");
  if (f.type == 'M') return PutMemo(field, {});
  MarkChanged();
  BlankField(f, record_.data());
}

void Table::PutMemo(int field, std::string_view text) {
  const Field& f = TypedField(field, 'M', "put");
  MarkChanged();
  // A damaged old pointer is not reused; the text goes to fresh blocks.
  uint32_t old = DecodeMemoBlock(f, record_.data()).value_or(0);
  EncodeMemoBlock(f, memo_->Write(text, old), record_.data());
}

void Table::PutMemoBlock(int field, uint32_t block) {
  const Field& f = TypedField(field, 'M', "put");
  MarkChanged();
  EncodeMemoBlock(f, block, record_.data());
}

void Table::Delete() {
  MarkChanged();
  record_[0] = '*';
}

void Table::Recall() {
  MarkChanged();
  record_[0] = ' ';
}

void Table::Flush() {
  if (!recordDirty_) return;
  std::vector<uint8_t> old(header_.recordLength);
  ReadRecord(recno_, old.data());
  WriteRecordAt(recno_, record_.data());
  recordDirty_ = false;
  if (old != record_) NotifyHooks(recno_, old.data(), record_.data());
}

void Table::WriteRecordAt(uint32_t recno, const uint8_t* image) {
  WriteFile(RecordOffset(header_, recno), image, header_.recordLength);
  // The window keeps showing what is on disk.
  if (recno >= windowFirst_ && recno - windowFirst_ < windowRecords_)
    std::memcpy(window_.data() + size_t(recno - windowFirst_) * header_.recordLength, image, header_.recordLength);
  written_ = true;
}

void Table::WriteFile(uint64_t off, const void* buf, size_t n) {
  unsynced_ = true;
  file_->WriteAt(off, buf, n);
}

void Table::NotifyHooks(uint32_t recno, const uint8_t* oldImage, const uint8_t* newImage) {
  for (RecordHook* h : hooks_) h->OnRecordWrite(recno, oldImage, newImage);
}

uint32_t Table::Append() {
  RequireWritable("append");
  Flush();
  std::vector<uint8_t> blank(header_.recordLength, ' ');
  uint32_t recno;
  if (share() == ShareMode::kShared) {
    ScopedSharedUseLock lock(*file_, kAppendLockOffset);
    recno = RecordCount() + 1;
    if (!fileLocked_) {
      if (!file_->TryLock(RecordLockOffset(recno), 1, LockKind::kExclusive)) throw StorageError::AppendLock(path());
      recordLocks_.push_back(recno);
    }
    WriteRecordAt(recno, blank.data());
    known_ = std::max(known_, recno);
    // Keeps the stored count current for readers that trust it; still under
    // the append lock, so no second lock round.
    uint8_t h[kHeaderSize];
    uint8_t y, m, d;
    TodayForHeader(&y, &m, &d);
    EncodeHeader(header_, recno, y, m, d, h);
    WriteFile(0, h, sizeof h);
  } else {
    recno = count_ + 1;
    blank.push_back(kEofByte);
    WriteFile(RecordOffset(header_, recno), blank.data(), blank.size());
    blank.pop_back();
    written_ = true;
    count_ = recno;
  }
  record_ = blank;
  recno_ = recno;
  eof_ = false;
  NotifyHooks(recno, nullptr, record_.data());
  return recno;
}

// --- Locks ------------------------------------------------------------------

bool Table::RecordLocked(uint32_t recno) const {
  return share() == ShareMode::kExclusive || fileLocked_ ||
         std::find(recordLocks_.begin(), recordLocks_.end(), recno) != recordLocks_.end();
}

// A read-only descriptor can hold only read locks; they still keep writers out.
static LockKind KindFor(const File& f) { return f.readOnly() ? LockKind::kShared : LockKind::kExclusive; }

bool Table::LockRecord(uint32_t recno) {
  if (RecordLocked(recno)) return true;
  if (recno == 0) return false;
  if (!file_->TryLock(RecordLockOffset(recno), 1, KindFor(*file_))) return false;
  DropWindows();
  recordLocks_.push_back(recno);
  if (recno == recno_) RefreshUnchanged();
  return true;
}

// Another workstation may have written the record before we held the lock:
// take its bytes, so our later write does not undo that change.
void Table::RefreshUnchanged() {
  if (!eof_ && !recordDirty_ && recno_ <= RecordCount()) ReadRecord(recno_, record_.data());
}

bool Table::LockFile() {
  if (share() == ShareMode::kExclusive || fileLocked_) return true;
  if (!file_->TryLock(kFileLockOffset, kFileLockLength, KindFor(*file_))) return false;
  DropWindows();
  // Our own record-lock bytes merged into the file lock: forget them, so an
  // unlock of one record cannot punch a hole into the file lock.
  recordLocks_.clear();
  fileLocked_ = true;
  RefreshUnchanged();
  return true;
}

void Table::UnlockRecord(uint32_t recno) {
  if (fileLocked_ || share() == ShareMode::kExclusive) return;
  auto it = std::find(recordLocks_.begin(), recordLocks_.end(), recno);
  if (it == recordLocks_.end()) return;
  if (recno == recno_) Flush();
  file_->Unlock(RecordLockOffset(recno), 1);
  recordLocks_.erase(it);
}

void Table::UnlockAll() {
  Flush();
  DropLocks();
}

void Table::DropLocks() {
  if (recordDirty_) {
    recordDirty_ = false;
    try {
      ReadRecord(recno_, record_.data());
    } catch (const StorageError&) {
      // The buffer keeps the dropped change; it is no longer written.
    }
  }
  if (fileLocked_) file_->Unlock(kFileLockOffset, kFileLockLength);
  for (uint32_t r : recordLocks_) file_->Unlock(RecordLockOffset(r), 1);
  fileLocked_ = false;
  recordLocks_.clear();
}

// --- Whole table ------------------------------------------------------------

void Table::WriteHeader() {
  RequireWritable("write header");
  uint8_t y, m, d;
  TodayForHeader(&y, &m, &d);
  uint8_t h[kHeaderSize];
  {
    ScopedSharedUseLock lock(*file_, kAppendLockOffset);
    uint32_t count = RecordCount();
    if (share() == ShareMode::kExclusive) {
      uint64_t end = RecordOffset(header_, count + 1);
      if (file_->Size() > end) {
        WriteFile(end, &kEofByte, 1);
        file_->Truncate(end + 1);
      }
    }
    EncodeHeader(header_, count, y, m, d, h);
    WriteFile(0, h, sizeof h);
    header_.count = count;
  }
  header_.year = y, header_.month = m, header_.day = d;
  written_ = false;
}

void Table::Commit() {
  Flush();
  if (readOnly()) return;
  if (written_) WriteHeader();
  // Only what was written, and the memo file first: the records point into it.
  if (memo_) memo_->SyncWritten();
  if (unsynced_) {
    file_->Sync();
    unsynced_ = false;
  }
}

void Table::Pack(const std::vector<std::string>& stale) {
  RequireWritable("pack");
  if (share() != ShareMode::kExclusive) throw StorageError::Argument(path(), "pack", "pack needs exclusive use");
  const auto folder = [](const std::string& p) { return std::filesystem::absolute(p).parent_path(); };
  for (const std::string& s : stale) {
    if (folder(s) != folder(path())) throw StorageError::Argument(s, "pack", "not in the table's folder");
    // The replacement journal erases index files only.
    if (AsciiUpper(std::filesystem::path(s).extension().string()) != ".NTX")
      throw StorageError::Argument(s, "pack", "not an index file (.NTX)");
  }
  Flush();
  const std::string dbfPath = path();
  const std::string tmpDbf = TempPathFor(dbfPath);
  const std::string tmpMemo = memo_ ? TempPathFor(memo_->path()) : std::string();
  std::unique_ptr<File> out;
  std::unique_ptr<MemoFile> outMemo;
  try {
    out = File::Create(tmpDbf, ShareMode::kExclusive);
    if (memo_) outMemo = MemoFile::Create(tmpMemo, ShareMode::kExclusive);
    // Records are copied in batches; the header goes last, with the count.
    const uint32_t reclen = header_.recordLength;
    const uint32_t batch = std::max<uint32_t>(1, 65536 / reclen);
    std::vector<uint8_t> in(uint64_t(batch) * reclen), kept;
    uint32_t live = 0;
    uint64_t outPos = header_.headerLength;
    for (uint32_t first = 1; first <= count_; first += batch) {
      uint32_t n = std::min(batch, count_ - first + 1);
      if (file_->ReadAt(RecordOffset(header_, first), in.data(), uint64_t(n) * reclen) != uint64_t(n) * reclen)
        throw StorageError::Corrupt(dbfPath, "records cut short");
      kept.clear();
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t* rec = in.data() + uint64_t(i) * reclen;
        if (rec[0] == '*') continue;
        for (const Field& f : header_.fields) {
          if (f.type != 'M') continue;
          std::optional<uint32_t> block = DecodeMemoBlock(f, rec);
          if (!block) throw StorageError::Corrupt(dbfPath, "memo pointer of field " + f.name + " is not a number");
          if (*block != 0) EncodeMemoBlock(f, outMemo->Write(memo_->Read(*block), 0), rec);
        }
        kept.insert(kept.end(), rec, rec + reclen);
        ++live;
      }
      out->WriteAt(outPos, kept.data(), kept.size());
      outPos += kept.size();
    }
    out->WriteAt(outPos, &kEofByte, 1);
    uint8_t y, m, d;
    TodayForHeader(&y, &m, &d);
    std::vector<uint8_t> area = EncodeHeaderArea(header_, live, y, m, d);
    out->WriteAt(0, area.data(), area.size());
    out->Sync();
    if (outMemo) outMemo->SyncWritten();
    // The new files already hold the exclusive sharing lock, so no other
    // open can slip in between the renames; the journal finishes them if
    // this process dies between the two.
    const std::string journal = JournalFor(dbfPath);
    std::vector<ReplaceStep> steps;
    for (const std::string& s : stale) steps.push_back({ReplaceStep::kErase, "", s});
    if (outMemo) steps.push_back({ReplaceStep::kMove, tmpMemo, memo_->path()});
    steps.push_back({ReplaceStep::kMove, tmpDbf, dbfPath});
    WriteJournal(journal, steps);
    for (const std::string& s : stale)
      if (!RemoveFile(s) && errno != ENOENT) throw StorageError::FromErrno(errno, kGenWrite, s, "erase");
    if (outMemo) outMemo->file().RenameTo(memo_->path());
    out->RenameTo(dbfPath);
    FinishReplace(journal);
    count_ = live;
    header_.count = live;
    header_.year = y, header_.month = m, header_.day = d;
  } catch (...) {
    if (out) RemoveFile(tmpDbf);
    if (outMemo) RemoveFile(tmpMemo);
    throw;
  }
  file_ = std::move(out);
  if (outMemo) memo_ = std::move(outMemo);
  if (memo_) memo_->UseWindow(runDepth_ > 0);
  written_ = unsynced_ = false;
  DropWindows();
  Go(1);
}

void Table::Close() {
  if (closed_) return;
  closed_ = true;
  if (!readOnly()) {
    Flush();
    if (written_) WriteHeader();
  }
  if (share() == ShareMode::kShared) UnlockAll();
  memo_.reset();
  file_.reset();
}

void Table::AttachHook(RecordHook* hook) {
  if (std::find(hooks_.begin(), hooks_.end(), hook) == hooks_.end()) hooks_.push_back(hook);
}

void Table::DetachHook(RecordHook* hook) { hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), hook), hooks_.end()); }

}  // namespace torv::storage
