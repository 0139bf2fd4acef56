/*
 * Splits each fuzz input into a table file and a memo file in dir, then reads the table twice:
 * shared and read-only, then exclusive with write access. Each pass fetches every field of up to
 * 64 records as text and by type. A StorageError from the open or a record ends that pass; one
 * from a typed read skips only that field.
 */
#include "storage/fuzz/table_fuzz.h"

#include <algorithm>
#include <fstream>

#include "storage/error.h"
#include "storage/table.h"

namespace torv::storage {

namespace {

void WriteFile(const std::string& path, const uint8_t* data, size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

void ReadEverything(const std::string& path, ShareMode share, bool readOnly) {
  try {
    auto t = Table::Open(path, share, readOnly);
    // Caps the work when a damaged header claims a huge record count.
    uint32_t count = std::min<uint32_t>(t->RecordCount(), 64);
    for (uint32_t r = 1; r <= count; ++r) {
      t->Go(r);
      for (size_t f = 0; f < t->fields().size(); ++f) {
        int i = static_cast<int>(f);
        t->GetText(i);
        try {
          switch (t->fields()[f].type) {
            case 'N': t->GetNumber(i); break;
            case 'L': t->GetLogical(i); break;
            case 'M': t->GetMemo(i); break;
          }
        } catch (const StorageError&) {
          // A damaged memo spoils that field only.
        }
      }
    }
  } catch (const StorageError&) {
  }
}

}  // namespace

void FuzzTableInput(const std::string& dir, const uint8_t* data, size_t size) {
  if (size < 2) return;
  // The first two bytes are a little-endian length clipped to what remains: 0x10 0x01 gives 272,
  // so a 100-byte input yields n=98 and an empty memo file.
  size_t n = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  WriteFile(dir + "/F.DBF", data + 2, n);
  WriteFile(dir + "/F.DBT", data + 2 + n, size - 2 - n);
  ReadEverything(dir + "/F.DBF", ShareMode::kShared, true);
  ReadEverything(dir + "/F.DBF", ShareMode::kExclusive, false);
}

}  // namespace torv::storage
