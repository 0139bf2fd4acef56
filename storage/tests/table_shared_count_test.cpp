// The record count in shared use, as other workstations see it: they count
// whole records from the file size while someone may be half-way through
// writing one, and they read the count a shared append leaves in the header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "storage/table.h"
#include "storage/tests/lock_probe.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::InChild;
using testing::ReadAll;
using testing::TempDir;

// Two fields of 10 and 9: header 98 bytes, records 20.
constexpr uint64_t kHeaderLength = 98, kRecordLength = 20;

std::string NewTable(const TempDir& dir, int records) {
  const std::string path = dir / "T.DBF";
  auto t = Table::Create(path, {{"NOME", 'C', 10}, {"NOTE", 'C', 9}});
  for (int i = 0; i < records; ++i) t->Append();
  t->Close();
  return path;
}

// Bytes 4 to 7 of the table file: the record count, little-endian.
uint32_t CountInHeader(const std::string& path) {
  const auto b = ReadAll(path);
  return uint32_t(b.at(4)) | uint32_t(b.at(5)) << 8 | uint32_t(b.at(6)) << 16 | uint32_t(b.at(7)) << 24;
}

// Another workstation has written the first `bytes` of record 3 and not yet
// the rest: the file ends inside it.
void WritePartOfRecordThree(const std::string& path, uint64_t bytes) {
  std::filesystem::resize_file(path, kHeaderLength + 2 * kRecordLength);
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(bytes, 'x');
}

TEST(SharedCount, APartlyWrittenLastRecordIsNotCounted) {
  TempDir dir;
  const std::string path = NewTable(dir, 2);
  auto t = Table::Open(path, ShareMode::kShared, false);
  ASSERT_EQ(t->header().headerLength, kHeaderLength);
  ASSERT_EQ(t->header().recordLength, kRecordLength);
  for (uint64_t part : {uint64_t(1), kRecordLength / 2, kRecordLength / 2 + 1, kRecordLength - 1}) {
    SCOPED_TRACE(part);
    WritePartOfRecordThree(path, part);
    // An open that was there before the write, and a fresh one elsewhere.
    EXPECT_EQ(t->RecordCount(), 2u);
    t->Go(3);
    EXPECT_TRUE(t->Eof());
    EXPECT_EQ(InChild([&] {
                auto o = Table::Open(path, ShareMode::kShared, true);
                o->Go(3);
                return o->RecordCount() == 2 && o->Eof();
              }),
              0);
    // A header written now counts the whole records only.
    t->WriteHeader();
    EXPECT_EQ(CountInHeader(path), 2u);
  }
  // Once the record is whole, everyone counts it.
  WritePartOfRecordThree(path, kRecordLength);
  EXPECT_EQ(t->RecordCount(), 3u);
  EXPECT_EQ(InChild([&] { return Table::Open(path, ShareMode::kShared, true)->RecordCount() == 3; }), 0);
}

// Readers that trust the header (other programs sharing the files) find the
// new record counted as soon as the append returns, before any commit.
TEST(SharedCount, TheHeaderCountsTheNewRecordAfterASharedAppend) {
  TempDir dir;
  const std::string path = NewTable(dir, 2);
  auto t = Table::Open(path, ShareMode::kShared, false);
  for (uint32_t want : {3u, 4u}) {
    SCOPED_TRACE(want);
    ASSERT_EQ(t->Append(), want);
    EXPECT_EQ(InChild([&] { return CountInHeader(path) == want; }), 0);
    EXPECT_EQ(InChild([&] { return Table::Open(path, ShareMode::kShared, true)->header().count == want; }), 0);
    t->UnlockAll();
  }
  // Also when another open appended last: this open's header is older.
  ASSERT_EQ(InChild([&] { return Table::Open(path, ShareMode::kShared, false)->Append() == 5; }), 0);
  ASSERT_EQ(t->Append(), 6u);
  EXPECT_EQ(InChild([&] { return CountInHeader(path) == 6; }), 0);
}

}  // namespace
}  // namespace torv::storage
