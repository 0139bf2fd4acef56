// The agenda as an iCalendar stream (RFC 5545), written with libical so that
// escaping, line folding and the time zone follow the standard. The stream
// is made one event at a time: nothing grows with the number of events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "deadlines/feed/reader.h"
#include "util/platform.h"

namespace torv::deadlines::feed {

// The time zone of every timed deadline.
inline constexpr const char* kZone = "Europe/Rome";

// Gives each deadline a UID that stays the same from run to run, across
// packs and maintenance, which renumber the records: made of what the
// deadline is (its day and time, case and activity), not of where it is
// stored. Deadlines alike in all of these are told apart by their rank
// among them, in the order they come; they are otherwise the same event.
// Takes the deadlines in date and time order.
class UidMaker {
 public:
  std::string Next(const Deadline& d);

 private:
  std::string slot_;                             // day and time of the deadlines counted below
  std::unordered_map<uint64_t, int> seen_;       // how many of each kind in the slot so far
};

class IcsWriter {
 public:
  // `stamp`: when the calendar was made, seconds since the epoch (DTSTAMP).
  // Throws std::runtime_error when the system has no data for kZone.
  IcsWriter(platform::WriteBytes write, int64_t stamp);
  IcsWriter(const IcsWriter&) = delete;
  IcsWriter& operator=(const IcsWriter&) = delete;

  // The calendar's properties and its VTIMEZONE.
  void Begin();
  // One VEVENT: all day without a time, else an hour from that time; the
  // texts converted from Windows-1252.
  void Add(const Deadline& d, const std::string& uid);
  void End();

 private:
  platform::WriteBytes write_;
  int64_t stamp_;
  std::string tail_;  // what closes the calendar
};

}  // namespace torv::deadlines::feed
