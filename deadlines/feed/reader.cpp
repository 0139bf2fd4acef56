#include "deadlines/feed/reader.h"

#include <chrono>
#include <thread>

#include "storage/error.h"
#include "util/daytime.h"
#include "util/text.h"

namespace torv::deadlines::feed {

namespace {

// How long an open waits for another workstation's exclusive use (a
// maintenance run) to end before giving up.
constexpr auto kOpenPatience = std::chrono::seconds(30);

template <class F>
auto Patiently(F open) {
  const auto giveUp = std::chrono::steady_clock::now() + kOpenPatience;
  for (;;) {
    try {
      return open();
    } catch (const storage::StorageError& e) {
      if (e.info().subCode != storage::kSubSharing || std::chrono::steady_clock::now() > giveUp) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int Field(storage::Table& t, const char* name) {
  const int i = t.FieldIndex(name);
  if (i < 0) throw storage::StorageError::Corrupt(t.path(), std::string("the table has no field ") + name);
  return i;
}

// The decoded index pages kept: the path of the walk, the cases' whole
// index at a typical office's size, never the deadlines' whole index.
constexpr size_t kIndexCache = size_t(1) << 20;

// How often, and how far apart, an entry whose record has another key is
// looked at again before the index is taken as not matching its table.
constexpr int kLooks = 300;
constexpr auto kLookPause = std::chrono::milliseconds(10);

bool AllBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

std::string Text(const storage::Table& t, int field) { return TrimRight(t.GetText(field)); }

}  // namespace

DeadlineReader::Source DeadlineReader::Open(const std::string& folder, const char* table, const char* tag) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  Source s;
  s.table = Patiently([&] { return storage::Table::Open(dir + table + ".DBF", storage::ShareMode::kShared, true); });
  s.index = Patiently([&] { return storage::Index::Open(dir + tag + ".NTX", *s.table); });
  s.index->SetCacheBudget(kIndexCache);
  return s;
}

DeadlineReader::Source::Hit DeadlineReader::Source::Find(std::string key, uint64_t recno, const std::string& prefix,
                                                         std::string* found) {
  storage::Table& t = *table;
  int looks = 0;  // at the entry looked at last
  std::string lookedAt;
  for (;;) {
    uint32_t r = 0;
    {
      storage::Index::ReadLock step(*index);
      storage::IndexCursor c;
      if (!index->SeekGE(key.data(), key.size(), recno, &c)) return kNone;
      index->Entry(c, found, &r);
    }
    if (found->compare(0, prefix.size(), prefix) != 0) return kNone;
    if (!t.HasRecord(r))
      throw storage::StorageError::Corrupt(index->path(), "key for record " + std::to_string(r) + " of a table with " +
                                                              std::to_string(t.RecordCount()) + " records");
    t.Go(r);
    std::string now;
    if (t.Deleted()) {
      // Not a live record, whether or not its key has gone yet.
    } else if (index->KeyOf(t.RecordBuffer(), &now) && now == *found) {
      return kLive;
    } else {
      // A writer puts the record down before its keys: look again at the
      // same place once it has had the time to finish.
      const std::string entry = *found + std::to_string(r);
      looks = entry == lookedAt ? looks + 1 : 1;
      lookedAt = entry;
      if (looks == kLooks) return kStale;
      std::this_thread::sleep_for(kLookPause);
      continue;
    }
    key = *found;
    recno = uint64_t(r) + 1;
  }
}

DeadlineReader::DeadlineReader(const std::string& folder, std::optional<Date> from, std::optional<Date> to)
    : deadlines_(Open(folder, "SCADENZE", "SCADAT")), cases_(Open(folder, "PRATICHE", "PRACOD")) {
  storage::Table& s = *deadlines_.table;
  pratica_ = Field(s, "PRATICA");
  data_ = Field(s, "DATA");
  ora_ = Field(s, "ORA");
  incombente_ = Field(s, "INCOMBENTE");
  foro_ = Field(s, "FORO");
  sezione_ = Field(s, "SEZIONE");
  magistrato_ = Field(s, "MAGISTRATO");
  ruolo_ = Field(s, "RUOLO");
  storage::Table& p = *cases_.table;
  cliente_ = Field(p, "CLIENTE");
  controp_ = Field(p, "CONTROP");
  oggetto_ = Field(p, "OGGETTO");
  Field(p, "CODICE");
  // The keys begin with the date as yyyymmdd: the first day is where the
  // walk starts, and the last one's every time is read.
  if (from && !from->empty()) key_ = from->Dtos();
  if (to && !to->empty()) last_ = to->Dtos();
}

bool DeadlineReader::Next(Deadline* d) {
  storage::Table& t = *deadlines_.table;
  std::string key;
  for (;;) {
    const Source::Hit hit = deadlines_.Find(key_, recno_, "", &key);
    if (hit == Source::kNone) return false;
    key_ = key;
    recno_ = uint64_t(t.Recno()) + 1;
    if (!last_.empty() && key.compare(0, last_.size(), last_) > 0) return false;
    // What the record itself holds wrong is told before what the index does.
    const std::string date = t.GetDate(data_), time = t.GetText(ora_);
    const Date day = Date::FromDtos(date);
    auto unreadable = [&](const char* what, const std::string& text) {
      return storage::StorageError::Corrupt(t.path(), "record " + std::to_string(t.Recno()) + ": the " + what +
                                                          " \"" + text + "\" does not read");
    };
    if (day.empty() && !AllBlank(date)) throw unreadable("date", date);
    if (!NoTime(time) && (time.size() != 5 || !ISTIME(time))) throw unreadable("time", time);
    if (hit == Source::kStale) Stale(deadlines_);
    if (day.empty()) {
      ++undated_;
      continue;
    }
    *d = Deadline{};
    d->record = t.Recno();
    d->date = day;
    if (!NoTime(time)) d->minutes = std::stoi(time.substr(0, 2)) * 60 + std::stoi(time.substr(3, 2));
    const std::string code = t.GetText(pratica_);
    d->caseCode = Trim(code);
    d->activity = Text(t, incombente_);
    d->court = Text(t, foro_);
    d->section = Text(t, sezione_);
    d->judge = Text(t, magistrato_);
    d->docket = Text(t, ruolo_);
    FindCase(code, d);
    return true;
  }
}

void DeadlineReader::Stale(const Source& s) const {
  throw storage::StorageError::Corrupt(s.index->path(), "the key of record " + std::to_string(s.table->Recno()) +
                                                            " is not the record's own; the index must be rebuilt");
}

void DeadlineReader::FindCase(const std::string& code, Deadline* d) {
  std::string key;
  const Source::Hit hit = cases_.Find(code, 0, code, &key);
  if (hit == Source::kNone) return;
  if (hit == Source::kStale) Stale(cases_);
  const storage::Table& p = *cases_.table;
  d->caseFound = true;
  d->client = Text(p, cliente_);
  d->opposing = Text(p, controp_);
  d->subject = Text(p, oggetto_);
}

}  // namespace torv::deadlines::feed
