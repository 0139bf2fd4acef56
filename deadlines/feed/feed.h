// The office's deadlines published as a calendar file that phones and mail
// programs subscribe to (torvdb agenda).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "util/date.h"

namespace torv::deadlines::feed {

// The calendar file cannot be written; the message names it.
class TargetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExportCount {
  uint64_t events = 0;   // deadlines written
  uint64_t undated = 0;  // deadlines without a date, left out
};

// Writes every live deadline of the data folder from `from` to `to` (both
// included, either open) into the calendar file `target`, replacing it
// whole only once the new one is complete: a calendar program never reads
// half a file, and any failure leaves the previous file as it was. An
// existing file that is neither empty nor a calendar is not replaced.
// Throws storage::StorageError for the tables, TargetError for the file.
ExportCount ExportAgenda(const std::string& folder, const std::string& target, std::optional<Date> from,
                         std::optional<Date> to);

}  // namespace torv::deadlines::feed
