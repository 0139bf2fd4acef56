// A table file (DBF) with its memo file, opened shared or exclusive.
//
// The table keeps one current record in memory. Field writes change that
// buffer; the record goes to disk on Flush(), which Go(), Append(), Commit(),
// Pack() and Close() call first. Every time a record's bytes change on disk
// the attached RecordHooks see the old and the new image.
//
// Shared use: the record count is computed from the file size, locks sit at
// the positions of locks.h, appends take the append lock. Records are never
// removed while a file is open shared, so a record once known to exist needs
// no new look at the size; only a record past the known ones does. Exclusive
// use takes no locks and keeps its own count. A table is used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/field.h"
#include "storage/file.h"
#include "storage/record_hook.h"
#include "storage/table_header.h"

namespace torv::storage {

class MemoFile;

class Table {
 public:
  // Creates the table (and, with memo fields, its memo file, same name with
  // the extension ".DBT"), and opens it. Existing files are replaced, or
  // with IfExists::kKeep left alone: the creation then fails with
  // kOsFileExists and leaves nothing of its own behind.
  // Throws StorageError: kGenArg for an unusable field list, kGenCreate.
  static std::unique_ptr<Table> Create(const std::string& path, const std::vector<FieldDef>& fields,
                                       ShareMode share = ShareMode::kExclusive,
                                       IfExists ifExists = IfExists::kReplace);
  // Opens an existing table and its memo file. A damaged header gives a
  // corruption error; nothing is written to a file that is only read.
  static std::unique_ptr<Table> Open(const std::string& path, ShareMode share, bool readOnly);

  ~Table();  // Close(), swallowing errors; call Close() to see them.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // --- Layout -------------------------------------------------------------
  const std::vector<Field>& fields() const { return header_.fields; }
  int FieldIndex(std::string_view name) const;  // case-insensitive; -1 when absent
  uint16_t recordLength() const { return header_.recordLength; }
  uint16_t headerLength() const { return header_.headerLength; }
  bool hasMemo() const { return memo_ != nullptr; }
  // The header as read at open (version, date, count) and kept since.
  const TableHeader& header() const { return header_; }

  const std::string& path() const { return file_->path(); }
  ShareMode share() const { return file_->share(); }
  bool readOnly() const { return file_->readOnly(); }
  File& file() { return *file_; }
  MemoFile* memo() { return memo_.get(); }

  // Shared use: from the file size. Exclusive use: the table's own count.
  uint32_t RecordCount() const;
  // True for 1..RecordCount(); looks at the file size only for a record past
  // those known to exist.
  bool HasRecord(uint32_t recno) const;
  // Raw bytes of record recno (1..RecordCount()) from disk into buf
  // (recordLength() bytes). Throws kGenArg outside the range.
  void ReadRecord(uint32_t recno, uint8_t* buf) const;

  // A read run: until it ends, Go() reads records taken in ascending order
  // from a window of the file read in one piece, and the memo file serves
  // memos likewise. A run shows other workstations' changes as of when its
  // window was read; a lock taken or a write made here drops the windows.
  // Hold one over reads that nothing interrupts (a repaint, one pass of a
  // print-out), never across a wait for the user. Runs nest. In exclusive
  // use, where nobody else writes, windows are always in use.
  class ReadRun {
   public:
    explicit ReadRun(Table& t);
    ~ReadRun();
    ReadRun(const ReadRun&) = delete;
    ReadRun& operator=(const ReadRun&) = delete;

   private:
    Table& t_;
  };

  // --- Current record -----------------------------------------------------
  // Makes recno current. Outside 1..RecordCount() the current record is the
  // blank one past the end (Eof() true, Recno() = count + 1).
  void Go(uint32_t recno);
  uint32_t Recno() const { return recno_; }
  bool Eof() const { return eof_; }
  bool Deleted() const { return record_[0] == '*'; }
  const uint8_t* RecordBuffer() const { return record_.data(); }

  // Field values of the current record. Text is Windows-1252 bytes.
  std::string GetText(int field) const;     // the raw field bytes, blanks included
  double GetNumber(int field) const;        // N: 0 when blank
  std::string GetDate(int field) const;     // "yyyymmdd", 8 blanks when empty
  bool GetLogical(int field) const;         // T, t, Y, y are true
  bool IsBlank(int field) const;            // all blanks
  std::string GetMemo(int field) const;     // "" when the record has no memo

  // Writes to the current record buffer. Throw kGenArg for a value of the
  // wrong type or one that does not fit (C text is cut at the field length).
  void PutText(int field, std::string_view text);
  void PutNumber(int field, double value);
  void PutDate(int field, std::string_view yyyymmdd);  // 8 digits; empty or blanks = empty date
  void PutLogical(int field, bool value);
  void PutBlank(int field);
  // Stores the text in the memo file now (in place when it fits the old
  // blocks) and points the field at it; "" empties the field.
  void PutMemo(int field, std::string_view text);
  // Points the field at a memo stored beforehand with memo()->Write (0: no
  // memo), so a caller can store its texts before it appends their record.
  void PutMemoBlock(int field, uint32_t block);
  // Deletion flag of the current record.
  void Delete();
  void Recall();
  // Writes the current record if it changed.
  void Flush();

  // Appends a blank record and makes it current. Shared use: takes the append
  // lock (waiting), numbers the record from the file size, locks it (unless
  // the file lock is held), writes it and releases the append lock; the new
  // record stays locked. Throws kGenAppendLock (can default) when the new
  // record cannot be locked.
  uint32_t Append();

  // --- Locks (shared use; in exclusive use they always succeed) -----------
  // One attempt each. A lock that covers the current record re-reads it
  // (unless it has unwritten changes), so it shows what is now on disk.
  bool LockRecord(uint32_t recno);
  bool LockFile();  // replaces held record locks
  void UnlockRecord(uint32_t recno);
  void UnlockAll();
  // Releases every lock without writing: a change not yet written is
  // dropped, since nothing may be written once unlocked.
  void DropLocks();
  bool FileLocked() const { return fileLocked_; }
  bool RecordLocked(uint32_t recno) const;

  // --- Whole table --------------------------------------------------------
  // Writes the 32-byte header (today's date, the count). Shared use: under the
  // append lock, count from the file size. Exclusive use: the own count, and
  // a file longer than its records gets 0x1A after the last one and is cut.
  void WriteHeader();
  // Flush, header, and both files to disk.
  void Commit();
  // Exclusive use only: drops deleted records and compacts the memo file.
  // Attached indexes are not maintained: the caller rebuilds them. `stale`
  // names files of the table's folder (its index files) that the new
  // record numbers make wrong: they are erased within the replacement, so
  // they stay as they were if the pack fails and are missing, never wrong,
  // if it is cut short.
  void Pack(const std::vector<std::string>& stale = {});
  // Flush, header when anything was written, release locks, close the files.
  // Nothing but destruction may follow.
  void Close();

  void AttachHook(RecordHook* hook);
  void DetachHook(RecordHook* hook);

 private:
  Table(std::unique_ptr<File> file, std::unique_ptr<MemoFile> memo, TableHeader header);
  const Field& FieldAt(int field, const char* op) const;
  const Field& TypedField(int field, char type, const char* op) const;
  void ReadRecordAt(uint32_t recno, uint8_t* buf) const;  // recno already checked
  void ReadCurrent(uint32_t recno);                        // into the buffer, windows allowed
  void DropWindows();
  void WriteRecordAt(uint32_t recno, const uint8_t* image);
  void WriteFile(uint64_t off, const void* buf, size_t n);
  void NotifyHooks(uint32_t recno, const uint8_t* oldImage, const uint8_t* newImage);
  void RequireWritable(const char* op) const;
  void MarkChanged();
  void RefreshUnchanged();

  std::unique_ptr<File> file_;
  std::unique_ptr<MemoFile> memo_;
  TableHeader header_;
  uint32_t count_;  // exclusive use: authoritative
  mutable uint32_t known_ = 0;  // shared use: records known to exist
  bool unsynced_ = false;       // written since the last sync
  int runDepth_ = 0;
  // Records windowFirst_ .. windowFirst_ + windowRecords_ - 1 as read at
  // once; lastRead_ tells a pass in ascending order.
  std::vector<uint8_t> window_;
  uint32_t windowFirst_ = 0, windowRecords_ = 0, lastRead_ = 0;
  uint32_t recno_ = 1;
  bool eof_ = true;
  bool recordDirty_ = false;
  bool written_ = false;  // something changed since open or the last header write
  std::vector<uint8_t> record_;
  std::vector<uint32_t> recordLocks_;
  bool fileLocked_ = false;
  std::vector<RecordHook*> hooks_;
  bool closed_ = false;
};

// The memo file name of a table file: its extension replaced by ".DBT".
std::string MemoPathFor(const std::string& tablePath);
// Every file a pack of the table writes, replaces or erases, its index files
// aside: the table and memo files, their new copies and the journal.
std::vector<std::string> PackPathsFor(const std::string& tablePath, bool hasMemo);

}  // namespace torv::storage
