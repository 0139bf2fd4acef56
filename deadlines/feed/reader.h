// The deadlines of a data folder read for export: every live deadline in
// date and time order (SCADENZE in the order of SCADAT) with the texts of
// its case (PRATICHE by PRACOD). Both tables are opened shared and read
// only; every step takes the index's read lock for itself alone, so no
// workstation waits longer than the read of one record, and nothing is
// ever written.
//
// The walk goes by position in the index, not by record: each step seeks
// the first entry past the last one read. A deadline another workstation
// changes meanwhile is met at its new place if that lies ahead, and the
// walk never jumps with it (following the record, as a list on screen
// does, would pass over every deadline between its old and new dates).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "storage/index.h"
#include "storage/table.h"
#include "util/date.h"

namespace torv::deadlines::feed {

// One deadline, its texts as stored (Windows-1252) without trailing blanks.
struct Deadline {
  uint32_t record = 0;
  Date date;                   // never empty
  std::optional<int> minutes;  // time of day, minutes after midnight; none: the whole day
  std::string caseCode;        // blanks on both sides removed
  std::string activity, court, section, judge, docket;
  bool caseFound = false;
  std::string client, opposing, subject;  // empty when the case is not found
};

class DeadlineReader {
 public:
  // Opens the tables of `folder`, waiting a while when another workstation
  // has one open exclusively (a maintenance run). `from` and `to` limit the
  // deadlines to those days, both included. Throws storage::StorageError.
  DeadlineReader(const std::string& folder, std::optional<Date> from, std::optional<Date> to);
  DeadlineReader(const DeadlineReader&) = delete;
  DeadlineReader& operator=(const DeadlineReader&) = delete;

  // The next deadline; false after the last. A deadline without a date is
  // passed over and counted; a date or time that does not read is a
  // corruption error of the table naming the record.
  bool Next(Deadline* d);
  uint64_t undated() const { return undated_; }

 private:
  struct Source {
    std::unique_ptr<storage::Table> table;
    std::unique_ptr<storage::Index> index;
    enum Hit { kNone, kLive, kStale };
    // The first entry at or past (key, recno) whose key begins with
    // `prefix`, with its record read into the table's buffer. An entry of
    // a deleted record is passed over, and so is one whose record another
    // workstation changed meanwhile, once its own entry has moved. One
    // that keeps a key its record does not have is kStale: the index no
    // longer matches the table.
    Hit Find(std::string key, uint64_t recno, const std::string& prefix, std::string* found);
  };
  [[noreturn]] void Stale(const Source& s) const;
  static Source Open(const std::string& folder, const char* table, const char* tag);
  void FindCase(const std::string& code, Deadline* d);

  Source deadlines_, cases_;
  int pratica_, data_, ora_, incombente_, foro_, sezione_, magistrato_, ruolo_;
  int cliente_, controp_, oggetto_;
  std::string key_;     // the last entry read: its key...
  uint64_t recno_ = 0;  // ... and record (0 before the first)
  std::string last_;    // the last day to read (yyyymmdd), "" for no limit
  uint64_t undated_ = 0;
};

}  // namespace torv::deadlines::feed
