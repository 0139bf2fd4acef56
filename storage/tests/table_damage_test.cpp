// Damaged tables and memo files give a corruption error naming the file,
// and opening or reading them never writes a byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "storage/coding.h"
#include "storage/error.h"
#include "storage/table.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;
using Bytes = std::vector<uint8_t>;

// NOME C 10, NOTE M 10: header 98, record 21; one record with memo "testo".
void MakeTable(const TempDir& dir) {
  auto t = Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}, {"NOTE", 'M', 10}});
  t->Append();
  t->PutText(0, "ALFA");
  t->PutMemo(1, "testo");
  t->Close();
}

void Put(Bytes& b, size_t off, const std::string& s) { std::copy(s.begin(), s.end(), b.begin() + off); }

struct DamageCase {
  const char* what;
  const char* file;  // the file damaged and named in the error
  std::function<void(Bytes&)> damage;
  bool atOpen;  // otherwise when the memo is read
};

TEST(TableDamage, GivesACorruptionErrorForTheFile) {
  const DamageCase cases[] = {
      {"truncated header", "T.DBF", [](Bytes& b) { b.resize(20); }, true},
      {"header length too small", "T.DBF", [](Bytes& b) { EncodeLE16(&b[8], 40); }, true},
      {"header length past the end", "T.DBF", [](Bytes& b) { EncodeLE16(&b[8], 9000); }, true},
      {"unknown type", "T.DBF", [](Bytes& b) { b[32 + 11] = 'X'; }, true},
      {"memo field of length 4", "T.DBF", [](Bytes& b) { b[64 + 16] = 4; }, true},
      {"numeric of length 0", "T.DBF", [](Bytes& b) { b[32 + 11] = 'N'; b[32 + 16] = 0; }, true},
      {"record length disagrees", "T.DBF", [](Bytes& b) { EncodeLE16(&b[10], 22); }, true},
      {"no terminator", "T.DBF", [](Bytes& b) { b[96] = 'A'; }, true},
      {"count beyond the file", "T.DBF", [](Bytes& b) { EncodeLE32(&b[4], 7); }, true},
      {"memo file shorter than its header", "T.DBT", [](Bytes& b) { b.resize(100); }, true},
      {"memo block size zero", "T.DBT", [](Bytes& b) { b[7] = 0; }, true},
      {"memo pointer past the end", "T.DBT", [](Bytes&) {}, false},
      {"memo pointer inside the header", "T.DBT", [](Bytes&) {}, false},
      {"memo length larger than the file", "T.DBT", [](Bytes& b) { EncodeBE32(&b[1028], 100000); }, false},
      {"memo pointer not a number", "T.DBF", [](Bytes&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeTable(dir);
    Bytes b = ReadAll(dir / c.file);
    c.damage(b);
    WriteAll(dir / c.file, b);
    // The memo pointer cases damage the record's field instead.
    std::string what = c.what;
    Bytes dbf = ReadAll(dir / "T.DBF");
    if (what == "memo pointer past the end") Put(dbf, 98 + 11, "      9999");
    if (what == "memo pointer inside the header") Put(dbf, 98 + 11, "         2");
    if (what == "memo pointer not a number") Put(dbf, 98 + 11, "    1x    ");
    WriteAll(dir / "T.DBF", dbf);
    const Bytes dbfBefore = ReadAll(dir / "T.DBF"), dbtBefore = ReadAll(dir / "T.DBT");

    try {
      auto t = Table::Open(dir / "T.DBF", ShareMode::kExclusive, false);
      EXPECT_FALSE(c.atOpen) << "opened";
      t->GetMemo(1);
      ADD_FAILURE() << "memo read";
    } catch (const StorageError& e) {
      EXPECT_EQ(e.info().genCode, kGenCorruption) << e.what();
      EXPECT_EQ(e.info().subCode, kSubCorruption);
      EXPECT_EQ(e.info().fileName, dir / c.file);
    }
    EXPECT_EQ(ReadAll(dir / "T.DBF"), dbfBefore);
    EXPECT_EQ(ReadAll(dir / "T.DBT"), dbtBefore);
  }
}

TEST(TableDamage, ADamagedNextFreeBlockNeverOverwritesStoredMemos) {
  // Behind the end of the file: the new memo goes to the end instead.
  {
    TempDir dir;
    MakeTable(dir);
    Bytes b = ReadAll(dir / "T.DBT");
    EncodeBE32(&b[0], 16);  // the block of record 1's memo
    WriteAll(dir / "T.DBT", b);
    auto t = Table::Open(dir / "T.DBF", ShareMode::kExclusive, false);
    t->Append();
    t->PutMemo(1, "seconda nota");
    EXPECT_EQ(t->GetMemo(1), "seconda nota");
    t->Go(1);
    EXPECT_EQ(t->GetMemo(1), "testo");
  }
  // Far past the end: damage, and the file does not grow.
  {
    TempDir dir;
    MakeTable(dir);
    Bytes b = ReadAll(dir / "T.DBT");
    EncodeBE32(&b[0], 0x7FFFFFF0);
    WriteAll(dir / "T.DBT", b);
    auto t = Table::Open(dir / "T.DBF", ShareMode::kExclusive, false);
    try {
      t->Go(1);
      t->PutMemo(1, std::string(200, 'x'));  // too long to stay in place
      ADD_FAILURE() << "written";
    } catch (const StorageError& e) {
      EXPECT_EQ(e.info().genCode, kGenCorruption) << e.what();
    }
    t.reset();
    EXPECT_EQ(ReadAll(dir / "T.DBT"), b);
  }
}

// A replacement journal names bare files of the table's folder. One that
// reaches outside it is damage: the open fails naming the journal, and no
// step is made, not even those before the bad one.
TEST(TableDamage, JournalNamesOutsideTheFolderAreRefused) {
  TempDir dir;
  const std::string data = dir / "DATA";
  std::filesystem::create_directory(data);
  std::filesystem::create_directory(data + "/SUB");
  const std::string outside = dir / "OUT.DBF";
  const char* cases[] = {
      "M\tT.PKF\t../OUT.DBF\n",
      "M\t../OUT.DBF\tT.DBF\n",
      "C\tT.PKF\tSUB/T.DBF\n",
      "D\t..\n",
      "D\t@\n",  // @: the absolute path of the file outside
      "M\tT.PKF\tT.DBF\nD\t../OUT.DBF\n",
  };
  for (const char* c : cases) {
    std::string journal = c;
    if (size_t at = journal.find('@'); at != std::string::npos) journal.replace(at, 1, outside);
    SCOPED_TRACE(journal);
    for (bool readOnly : {true, false}) {
      Table::Create(data + "/T.DBF", {{"NOME", 'C', 10}})->Close();
      WriteAll(data + "/T.PKF", {'n', 'e', 'w'});
      WriteAll(outside, {'o', 'u', 't'});
      WriteAll(data + "/T.JNL", Bytes(journal.begin(), journal.end()));
      const Bytes dbf = ReadAll(data + "/T.DBF");
      try {
        Table::Open(data + "/T.DBF", ShareMode::kShared, readOnly);
        ADD_FAILURE() << "opened";
      } catch (const StorageError& e) {
        EXPECT_EQ(e.info().genCode, kGenCorruption) << e.what();
        EXPECT_EQ(e.info().fileName, data + "/T.JNL");
      }
      EXPECT_EQ(ReadAll(data + "/T.DBF"), dbf);
      EXPECT_EQ(ReadAll(data + "/T.PKF"), Bytes({'n', 'e', 'w'}));
      EXPECT_EQ(ReadAll(outside), Bytes({'o', 'u', 't'}));
      EXPECT_EQ(ReadAll(data + "/T.JNL"), Bytes(journal.begin(), journal.end()));
      EXPECT_FALSE(std::filesystem::exists(data + "/SUB/T.DBF"));
    }
  }
}

TEST(TableDamage, OtherWritersHeaderVariantsAreAccepted) {
  // One 0x0D only (header length 32 x (n + 1) + 1), and a longer tail.
  for (int tail : {1, 2, 40}) {
    SCOPED_TRACE(tail);
    TempDir dir;
    Bytes b(64 + tail, 0);
    b[0] = 0x03;
    EncodeLE32(&b[4], 1);
    EncodeLE16(&b[8], uint16_t(64 + tail));
    EncodeLE16(&b[10], 4);
    Put(b, 32, "NOME");
    b[32 + 11] = 'C';
    b[32 + 16] = 3;
    b[64] = 0x0D;
    b.insert(b.end(), {' ', 'A', 'B', 'C'});
    WriteAll(dir / "T.DBF", b);
    auto t = Table::Open(dir / "T.DBF", ShareMode::kShared, true);
    EXPECT_EQ(t->RecordCount(), 1u);
    EXPECT_EQ(t->GetText(0), "ABC");
  }
}

// 40 records whose header says 3: a writer that died between writing its
// record and the header, or a copy from another program. Exclusive use sees
// what shared use sees, and the pack keeps every whole record and its memo.
TEST(TableDamage, RecordsPastALaggingHeaderCountAreKeptByThePack) {
  constexpr size_t kHead = 98, kRec = 21;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> tail;  // applied to the file of 40 records ending in 0x1A
    uint32_t records;                  // what every open sees; 0: damage
  } cases[] = {
      {"the end-of-file byte after them", [](Bytes&) {}, 40},
      {"no end-of-file byte", [](Bytes& b) { b.pop_back(); }, 40},
      {"a partial record after them", [](Bytes& b) { b.back() = ' '; b.insert(b.end(), {'Z', 'E', 'T'}); }, 40},
      {"only padding past the count",
       [](Bytes& b) {
         b.resize(kHead + 3 * kRec);
         b.push_back(0x1A);
         b.resize(b.size() + 3 * kRec, 0);
       },
       3},
      {"a record past the count that is not one", [](Bytes& b) { b[kHead + 9 * kRec] = 'X'; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    {
      auto t = Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}, {"NOTE", 'M', 10}});
      for (int i = 1; i <= 40; ++i) {
        t->Append();
        t->PutText(0, "N" + std::to_string(i));
        t->PutMemo(1, "nota " + std::to_string(i));
      }
      t->Close();
    }
    Bytes b = ReadAll(dir / "T.DBF");
    ASSERT_EQ(b.size(), kHead + 40 * kRec + 1);
    EncodeLE32(&b[4], 3);
    c.tail(b);
    WriteAll(dir / "T.DBF", b);
    const Bytes dbt = ReadAll(dir / "T.DBT");
    if (c.records == 0) {
      try {
        Table::Open(dir / "T.DBF", ShareMode::kExclusive, false);
        ADD_FAILURE() << "opened";
      } catch (const StorageError& e) {
        EXPECT_EQ(e.info().genCode, kGenCorruption) << e.what();
        EXPECT_EQ(e.info().fileName, dir / "T.DBF");
      }
      EXPECT_EQ(ReadAll(dir / "T.DBF"), b);
      EXPECT_EQ(ReadAll(dir / "T.DBT"), dbt);
      continue;
    }
    if (c.records == 40) {
      auto t = Table::Open(dir / "T.DBF", ShareMode::kShared, true);
      EXPECT_EQ(t->RecordCount(), 40u);
    }
    {
      // An open that changes nothing still puts the count right.
      auto t = Table::Open(dir / "T.DBF", ShareMode::kExclusive, false);
      EXPECT_EQ(t->RecordCount(), c.records) << "as in shared use";
      t->Close();
    }
    EXPECT_EQ(DecodeLE32(&ReadAll(dir / "T.DBF")[4]), c.records);
    auto t = Table::Open(dir / "T.DBF", ShareMode::kExclusive, false);
    t->Pack();
    ASSERT_EQ(t->RecordCount(), c.records);
    for (uint32_t r = 1; r <= c.records; ++r) {
      t->Go(r);
      EXPECT_EQ(t->GetText(0), "N" + std::to_string(r) + std::string(9 - std::to_string(r).size(), ' '));
      EXPECT_EQ(t->GetMemo(1), "nota " + std::to_string(r));
    }
    t->Close();
    const Bytes after = ReadAll(dir / "T.DBF");
    EXPECT_EQ(DecodeLE32(&after[4]), c.records);
    EXPECT_EQ(after.size(), kHead + c.records * kRec + 1);
  }
}

}  // namespace
}  // namespace torv::storage
