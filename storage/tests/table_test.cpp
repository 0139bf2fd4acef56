/*
 * Checks Table against the bytes it leaves on disk: the header, field descriptors and end byte of
 * new tables, memo blocks, deletion flags, header rewrites in exclusive and shared use, record
 * locks, write hooks and packing. Each test works in its own TempDir and drives a Table through
 * Create or Open. It then either reads the raw files back with ReadAll or reopens the table to see
 * what a later reader gets. Shared-use tests open the same file twice in one process, so each open
 * sees the other's writes only through the file.
 */
#include "storage/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "storage/coding.h"
#include "storage/error.h"
#include "storage/memo_file.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::ReadAll;
using testing::WriteAll;
using testing::TempDir;

// Copies n bytes starting at off into a string, so they can be compared with literals that contain
// zero bytes; off + n must not pass the end of v.
std::string Bytes(const std::vector<uint8_t>& v, size_t off, size_t n) {
  return std::string(v.begin() + off, v.begin() + off + n);
}

// Expected result of creating one field list: the header and record lengths, the file size with no
// records (header plus one end byte), the version in byte 0, and whether a memo file appears.
struct LayoutCase {
  const char* name;
  std::vector<FieldDef> fields;
  uint16_t headerLength, recordLength;
  uint64_t fileSize;
  uint8_t version;
  bool memoFile;
};

TEST(TableCreate, LayoutOfNewTables) {
  // The header length is 32 plus 32 per field plus the 0x0D, 0x00 pair: three fields give 32 + 96
  // + 2 = 130, and two give 98. The record length is one flag byte plus the field lengths: 1 + 10
  // + 8 + 1 = 20, 1 + 10 + 10 = 21, and 1 + 300 + 9 = 310.
  const LayoutCase cases[] = {
      {"three fields", {{"NOME", 'C', 10}, {"DATA", 'D', 8}, {"OK", 'L', 1}}, 130, 20, 131, 0x03, false},
      {"with memo", {{"NOME", 'C', 10}, {"NOTE", 'M', 10}}, 98, 21, 99, 0xF5, true},
      {"long text", {{"TESTO", 'C', 300}, {"IMPORTO", 'N', 9, 2}}, 98, 310, 99, 0x03, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Table::Create(dir / "T.DBF", c.fields)->Close();
    auto b = ReadAll(dir / "T.DBF");
    ASSERT_EQ(b.size(), c.fileSize);
    EXPECT_EQ(b[0], c.version);
    EXPECT_EQ(DecodeLE32(&b[4]), 0u);
    EXPECT_EQ(DecodeLE16(&b[8]), c.headerLength);
    EXPECT_EQ(DecodeLE16(&b[10]), c.recordLength);
    EXPECT_EQ(b[c.headerLength - 2], 0x0D);
    EXPECT_EQ(b[c.headerLength - 1], 0x00);
    EXPECT_EQ(b.back(), 0x1A);
    EXPECT_EQ(std::filesystem::exists(dir / "T.DBT"), c.memoFile);
    if (c.memoFile) {
      auto m = ReadAll(dir / "T.DBT");
      ASSERT_EQ(m.size(), 1024u);
      // A new memo file is a 1024-byte header whose first big-endian word, 16, is the next free
      // 64-byte block, since 16 × 64 = 1024.
      EXPECT_EQ(Bytes(m, 0, 8), std::string("\0\0\0\x10\0\0\0\x40", 8));
    }
    // Reopening parses the descriptors back, so names and lengths must round-trip.
    auto t = Table::Open(dir / "T.DBF", ShareMode::kShared, true);
    ASSERT_EQ(t->fields().size(), c.fields.size());
    for (size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(t->fields()[i].name, c.fields[i].name);
      EXPECT_EQ(t->fields()[i].length, c.fields[i].length);
    }
  }
}

TEST(TableCreate, LongCharacterFieldKeepsHighByteInDecimals) {
  TempDir dir;
  Table::Create(dir / "T.DBF", {{"TESTO", 'C', 300}})->Close();
  auto b = ReadAll(dir / "T.DBF");
  // 300 does not fit the one length byte at offset 16 of the first descriptor. That byte holds 300
  // & 0xFF = 44, and the decimals byte at offset 17 holds 300 >> 8 = 1.
  EXPECT_EQ(b[32 + 16], 300 & 0xFF);
  EXPECT_EQ(b[32 + 17], 1);
}

TEST(TableCreate, RejectsUnusableFieldLists) {
  // One bad list each: none at all, a name starting with a digit, an eleven-letter name, names
  // differing only in case, an unknown type, a date of length 9, a number of width 21, two
  // decimals in a width of 3, a zero length, and a record length of 1 + 80000, which cannot fit
  // the 16-bit length at bytes 10 and 11.
  const std::vector<std::vector<FieldDef>> bad = {
      {},
      {{"1ABC", 'C', 5}},
      {{"TROPPOLUNGO", 'C', 5}},
      {{"A", 'C', 5}, {"a", 'C', 5}},
      {{"A", 'X', 5}},
      {{"A", 'D', 9}},
      {{"A", 'N', 21}},
      {{"A", 'N', 3, 2}},
      {{"A", 'C', 0}},
      {{"A", 'C', 40000}, {"B", 'C', 40000}},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    TempDir dir;
    try {
      Table::Create(dir / "T.DBF", bad[i]);
      ADD_FAILURE() << "created";
    } catch (const StorageError& e) {
      EXPECT_EQ(e.info().genCode, kGenArg);
    }
    // A refused creation must leave no table file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir / "T.DBF"));
  }
}

// Creating without replacing: a name taken by then keeps its file (the same
// one, still open elsewhere) and the creation leaves nothing of its own.
TEST(TableCreate, KeepModeLeavesExistingFilesAndNothingOfItsOwn) {
  const std::vector<FieldDef> withMemo = {{"NOME", 'C', 10}, {"NOTE", 'M', 10}};
  struct Case {
    const char* what;
    bool table, memo;  // there before
  };
  const Case cases[] = {
      {"table and memo file", true, true},
      {"table only", true, false},
      {"memo file only", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The other table stays open in shared use while its files are renamed to the names T would
    // take, so each case has a live file under T.DBF, T.DBT or both.
    auto other = Table::Create(dir / "O.DBF", withMemo, ShareMode::kShared);
    if (c.table) RenameFile(dir / "O.DBF", dir / "T.DBF");
    if (c.memo) RenameFile(dir / "O.DBT", dir / "T.DBT");
    try {
      // Even with only the memo name taken, kKeep must refuse the whole creation with
      // kOsFileExists rather than make the table alone.
      Table::Create(dir / "T.DBF", withMemo, ShareMode::kExclusive, IfExists::kKeep);
      ADD_FAILURE() << "created";
    } catch (const StorageError& e) {
      EXPECT_EQ(e.info().osCode, kOsFileExists);
    }
    if (c.table) {
      // SameFileAs confirms that the name still leads to the other's open file, not to one put in
      // its place.
      EXPECT_TRUE(other->file().SameFileAs(dir / "T.DBF"));
    }
    if (c.memo) {
      EXPECT_TRUE(other->memo()->file().SameFileAs(dir / "T.DBT"));
    }
    EXPECT_EQ(std::filesystem::exists(dir / "T.DBF"), c.table);
    EXPECT_EQ(std::filesystem::exists(dir / "T.DBT"), c.memo);
    // Whatever names they now have, the other's two files must be the only entries, so nothing of
    // the failed creation remains.
    const auto files = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    EXPECT_EQ(files, 2) << "the other's two files, no temporary one";
  }
  TempDir dir;
  // With both names free, kKeep creates normally; the 1024-byte memo file is the empty header seen
  // in LayoutOfNewTables.
  Table::Create(dir / "T.DBF", withMemo, ShareMode::kExclusive, IfExists::kKeep)->Close();
  EXPECT_EQ(std::filesystem::file_size(dir / "T.DBT"), 1024u) << "a free name is simply taken";
}

TEST(TableFields, ValuesAreStoredInTheirFieldFormat) {
  TempDir dir;
  auto t = Table::Create(dir / "T.DBF", {{"NOME", 'C', 6}, {"IMPORTO", 'N', 10, 2}, {"NUM", 'N', 3},
                                          {"DATA", 'D', 8}, {"OK", 'L', 1}});
  t->Append();
  struct Case {
    const char* what;
    std::function<void()> put;
    int field;
    const char* stored;  // nullptr: the put must be refused
  };
  // A null stored text means the put must throw and leave the field as it was. Numbers are
  // right-aligned in the field width with the given decimals: -0.001 rounds to 0.00 and loses its
  // sign, and 1000 needs four digits in a width of 3. Dates take eight digits or nothing, and
  // nothing stores blanks.
  const Case cases[] = {
      {"text padded", [&] { t->PutText(0, "Rossi"); }, 0, "Rossi "},
      {"text cut", [&] { t->PutText(0, "Bianchini"); }, 0, "Bianch"},
      {"decimals", [&] { t->PutNumber(1, 123.45); }, 1, "    123.45"},
      {"negative", [&] { t->PutNumber(1, -0.5); }, 1, "     -0.50"},
      {"rounded to zero", [&] { t->PutNumber(1, -0.001); }, 1, "      0.00"},
      {"largest", [&] { t->PutNumber(2, 999); }, 2, "999"},
      {"too large", [&] { t->PutNumber(2, 1000); }, 2, nullptr},
      {"not a number", [&] { t->PutNumber(2, NAN); }, 2, nullptr},
      {"date", [&] { t->PutDate(3, "20240517"); }, 3, "20240517"},
      {"empty date", [&] { t->PutDate(3, ""); }, 3, "        "},
      {"short date", [&] { t->PutDate(3, "2024051"); }, 3, nullptr},
      {"month 13", [&] { t->PutDate(3, "20241301"); }, 3, nullptr},
      {"true", [&] { t->PutLogical(4, true); }, 4, "T"},
      {"false", [&] { t->PutLogical(4, false); }, 4, "F"},
      {"blank", [&] { t->PutBlank(4); }, 4, " "},
      {"wrong type", [&] { t->PutText(1, "x"); }, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Read through GetText so that every field type is compared as its raw stored characters.
    std::string before = t->GetText(c.field);
    if (c.stored) {
      c.put();
      EXPECT_EQ(t->GetText(c.field), c.stored);
    } else {
      EXPECT_THROW(c.put(), StorageError);
      EXPECT_EQ(t->GetText(c.field), before);
    }
  }
  t->PutNumber(1, -1234.5);
  t->Close();
  auto r = Table::Open(dir / "T.DBF", ShareMode::kShared, true);
  // After reopening, GetNumber parses the stored text back to the same double. The logical field
  // last got PutBlank, which reads as false. FieldIndex ignores case and answers -1 for an unknown
  // name.
  EXPECT_EQ(r->GetNumber(1), -1234.5);
  EXPECT_FALSE(r->GetLogical(4));
  EXPECT_EQ(r->FieldIndex("importo"), 1);
  EXPECT_EQ(r->FieldIndex("ASSENTE"), -1);
}

TEST(TableMemo, FirstMemoAtBlockSixteenAndReplacement) {
  TempDir dir;
  auto t = Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}, {"NOTE", 'M', 10}});
  t->Append();
  // A new record's memo field is blank and reads as an empty memo.
  EXPECT_EQ(t->GetText(1), std::string(10, ' '));
  EXPECT_EQ(t->GetMemo(1), "");
  t->PutMemo(1, "Prima nota");
  // The first memo goes to block 16, and the field holds that number right-aligned in ten
  // characters.
  EXPECT_EQ(t->GetText(1), "        16");
  auto m = ReadAll(dir / "T.DBT");
  // One 64-byte block is added, 1024 + 64 = 1088, and the next free block becomes 17. The block
  // starts with two big-endian words, 1 and the text length 10, then the text; its last byte is
  // zero.
  ASSERT_EQ(m.size(), 1088u);
  EXPECT_EQ(Bytes(m, 0, 4), std::string("\0\0\0\x11", 4));
  EXPECT_EQ(Bytes(m, 1024, 18), std::string("\0\0\0\x01\0\0\0\x0APrima nota", 18));
  EXPECT_EQ(m[1087], 0);

  t->Append();
  std::string long153(153, 'x');
  // 153 characters plus the 8 bytes before them need ceil(161 / 64) = 3 blocks, 17 to 19, so the
  // next free block becomes 20.
  t->PutMemo(1, long153);
  EXPECT_EQ(t->GetText(1), "        17");
  EXPECT_EQ(DecodeBE32(ReadAll(dir / "T.DBT").data()), 20u);

  // A text that fits the old blocks stays there; a longer one moves.
  t->PutMemo(1, "corta");
  EXPECT_EQ(t->GetText(1), "        17");
  t->Go(1);
  // Record 1 had one block at 16, but 100 characters need ceil(108 / 64) = 2, so the memo moves to
  // the free block 20.
  t->PutMemo(1, std::string(100, 'y'));
  EXPECT_EQ(t->GetText(1), "        20");
  // An empty memo blanks the field instead of taking a block.
  t->PutMemo(1, "");
  EXPECT_EQ(t->GetText(1), std::string(10, ' '));
  t->Close();

  // Reopening checks that both memo changes reached the files.
  auto r = Table::Open(dir / "T.DBF", ShareMode::kShared, true);
  r->Go(2);
  EXPECT_EQ(r->GetMemo(1), "corta");
  r->Go(1);
  EXPECT_EQ(r->GetMemo(1), "");
}

TEST(TableRecords, DeletedRecordKeepsItsData) {
  TempDir dir;
  auto t = Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}, {"DATA", 'D', 8}, {"OK", 'L', 1}});
  t->Append();
  t->PutText(0, "ALFA");
  t->PutDate(1, "20240517");
  t->Delete();
  t->Close();
  auto b = ReadAll(dir / "T.DBF");
  ASSERT_EQ(b.size(), 130u + 20u + 1u);
  // The record is the flag byte, '*' once deleted, followed by the field data as written; the OK
  // field was never set and stays blank.
  EXPECT_EQ(Bytes(b, 130, 20), "*ALFA      20240517 ");
  EXPECT_EQ(b[150], 0x1A);
  EXPECT_EQ(DecodeLE32(&b[4]), 1u);

  // Reopened exclusive and writable, the table reads the flag back, and Recall writes a space over
  // it.
  t = Table::Open(dir / "T.DBF", ShareMode::kExclusive, false);
  EXPECT_TRUE(t->Deleted());
  t->Recall();
  t->Close();
  EXPECT_EQ(ReadAll(dir / "T.DBF")[130], ' ');
}

TEST(TableHeaderWrite, ExclusiveUseCutsTheFileAfterTheLastRecord) {
  TempDir dir;
  Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}})->Close();
  {
    auto t = Table::Open(dir / "T.DBF", ShareMode::kExclusive, false);
    t->Append();
    t->Append();
    // Junk after the records, as a crashed writer might leave.
    uint8_t junk[5] = {'j', 'u', 'n', 'k', '!'};
    // WriteAt through file() goes past Table, so the table does not count these five bytes as a
    // record.
    t->file().WriteAt(t->file().Size(), junk, 5);
    t->WriteHeader();
  }
  auto b = ReadAll(dir / "T.DBF");
  // The header is 32 + 32 + 2 = 66 and records are 1 + 10 = 11. In exclusive use WriteHeader drops
  // the junk, puts the end byte right after record 2 and writes the count 2.
  EXPECT_EQ(b.size(), 66u + 2 * 11u + 1u);
  EXPECT_EQ(b.back(), 0x1A);
  EXPECT_EQ(DecodeLE32(&b[4]), 2u);
}

TEST(TableHeaderWrite, SharedUseCountsFromTheFileSize) {
  TempDir dir;
  Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}})->Close();
  // Both opens are shared and writable; each counts records from the current file size, so an
  // append by one is seen by the other at once.
  auto a = Table::Open(dir / "T.DBF", ShareMode::kShared, false);
  auto b = Table::Open(dir / "T.DBF", ShareMode::kShared, false);
  EXPECT_EQ(a->Append(), 1u);
  EXPECT_EQ(b->RecordCount(), 1u);
  EXPECT_EQ(b->Append(), 2u);
  EXPECT_EQ(a->RecordCount(), 2u);
  // A partial record at the end (a crashed append) is not counted and is
  // overwritten by the next append.
  uint8_t part[3] = {' ', 'x', 'y'};
  // Three bytes after record 2 are less than one 11-byte record: (88 + 3 − 66) / 11 gives 2 whole
  // records once the remainder is dropped.
  a->file().WriteAt(a->file().Size(), part, 3);
  EXPECT_EQ(a->RecordCount(), 2u);
  // This open's locks are released before it appends again, as after each shared append in these
  // tests.
  a->UnlockAll();
  EXPECT_EQ(a->Append(), 3u);
  a->Close();
  b->Close();
  auto bytes = ReadAll(dir / "T.DBF");
  // The new record starts at 66 + 22 and covers the three partial bytes, so the file ends exactly
  // after record 3 with no byte beyond it.
  EXPECT_EQ(bytes.size(), 66u + 3 * 11u);
  EXPECT_EQ(DecodeLE32(&bytes[4]), 3u);
}

TEST(TableRecords, SharedWritesNeedALock) {
  TempDir dir;
  Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}})->Close();
  {
    auto t = Table::Open(dir / "T.DBF", ShareMode::kShared, false);
    t->Append();
    t->UnlockAll();
    // Without a lock on the record, a shared write is refused.
    EXPECT_THROW(t->PutText(0, "X"), StorageError);
    // Someone else writes the record meanwhile; taking the lock shows it.
    {
      auto other = Table::Open(dir / "T.DBF", ShareMode::kShared, false);
      ASSERT_TRUE(other->LockRecord(1));
      other->PutText(0, "ALTRO");
    }
    // Taking the lock makes t read record 1 again, so it sees the ALTRO that the other open wrote
    // and closed.
    ASSERT_TRUE(t->LockRecord(1));
    EXPECT_EQ(t->GetText(0), "ALTRO     ");
    t->PutText(0, "X");
    t->UnlockRecord(1);  // writes the record first
  }
  // With true as the third argument, the open refuses both writes and appends.
  auto r = Table::Open(dir / "T.DBF", ShareMode::kShared, true);
  EXPECT_EQ(r->GetText(0), "X         ");
  EXPECT_THROW(r->PutText(0, "Y"), StorageError);
  EXPECT_THROW(r->Append(), StorageError);
}

class RecordingHook : public RecordHook {
 public:
  struct Call {
    uint32_t recno;
    std::string oldImage, newImage;
  };
  std::vector<Call> calls;
  size_t len = 0;
  void OnRecordWrite(uint32_t recno, const uint8_t* o, const uint8_t* n) override {
    calls.push_back({recno, o ? std::string(reinterpret_cast<const char*>(o), len) : "<none>",
                     std::string(reinterpret_cast<const char*>(n), len)});
  }
};

TEST(TableHooks, SeeEveryChangeOnDisk) {
  TempDir dir;
  auto t = Table::Create(dir / "T.DBF", {{"NOME", 'C', 4}});
  RecordingHook hook;
  // The record length is 1 + 4 = 5, the deletion flag and NOME.
  hook.len = t->recordLength();
  t->AttachHook(&hook);
  t->Append();
  t->PutText(0, "ALFA");
  t->Go(1);  // flushes
  t->PutText(0, "ALFA");
  t->Flush();  // unchanged: no call
  t->Delete();
  t->Commit();
  t->Recall();
  t->DetachHook(&hook);
  t->Flush();
  // Three calls are expected. Append writes a blank record with no old image, Go flushes the text
  // change, and Commit writes the deletion flag. The unchanged rewrite and its Flush make no call,
  // and Recall comes after DetachHook.
  ASSERT_EQ(hook.calls.size(), 3u);
  EXPECT_EQ(hook.calls[0].oldImage, "<none>");
  EXPECT_EQ(hook.calls[0].newImage, "     ");
  EXPECT_EQ(hook.calls[1].oldImage, "     ");
  EXPECT_EQ(hook.calls[1].newImage, " ALFA");
  EXPECT_EQ(hook.calls[2].oldImage, " ALFA");
  EXPECT_EQ(hook.calls[2].newImage, "*ALFA");
}

TEST(TablePack, DropsDeletedRecordsAndCompactsTheMemoFile) {
  TempDir dir;
  auto t = Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}, {"NOTE", 'M', 10}});
  for (int i = 1; i <= 5; ++i) {
    t->Append();
    t->PutText(0, "R" + std::to_string(i));
    // Records 2 and 4 are deleted. The letters are 'a' + i, so the live memos of records 3 and 5
    // are 210 'd' and 350 'f'.
    t->PutMemo(1, std::string(70 * i, char('a' + i)));  // 2..6 blocks
    if (i % 2 == 0) t->Delete();
  }
  t->Go(1);
  // 508 bytes need 8 blocks, more than the 2 of record 1's first memo, so the memo moves. Its old
  // blocks become waste, like those of the deleted records.
  t->PutMemo(1, std::string(500, 'z'));  // moves: the old blocks become waste
  WriteAll(dir / "T.NTX", {1, 2, 3});  // an index the new numbers make wrong
  t->Pack({dir / "T.NTX"});
  // The index file listed to Pack must be gone afterwards.
  EXPECT_FALSE(FileExists(dir / "T.NTX"));
  EXPECT_EQ(t->RecordCount(), 3u);
  const char* names[] = {"R1", "R3", "R5"};
  const std::string memos[] = {std::string(500, 'z'), std::string(210, 'd'), std::string(350, 'f')};
  for (uint32_t r = 1; r <= 3; ++r) {
    t->Go(r);
    EXPECT_EQ(t->GetText(0), std::string(names[r - 1]) + std::string(8, ' '));
    EXPECT_EQ(t->GetMemo(1), memos[r - 1]);
  }
  t->Close();
  // 1024 + blocks of the live memos only: ceil(508/64)=8, ceil(218/64)=4, ceil(358/64)=6.
  EXPECT_EQ(std::filesystem::file_size(dir / "T.DBT"), 1024u + 18 * 64u);
  // 98 + 3 × 21 plus the end byte.
  EXPECT_EQ(std::filesystem::file_size(dir / "T.DBF"), 98u + 3 * 21u + 1u);
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // no temporary copy left behind
}

TEST(TablePack, DamagedMemoLeavesBothFilesAlone) {
  TempDir dir;
  {
    auto t = Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}, {"NOTE", 'M', 10}});
    t->Append();
    t->PutMemo(1, "testo");
    t->Append();
    t->Delete();
    uint8_t far[10] = {' ', ' ', ' ', ' ', ' ', ' ', '9', '9', '9', '9'};
    t->Close();
    auto f = File::Open(dir / "T.DBF", ShareMode::kExclusive, false);
    // Record 1's memo field starts at byte 98 + 1 + 10 = 109; the ten characters point it at block
    // 9999, past the end of the memo file. Record 2 is deleted, so Pack has a record to drop.
    f->WriteAt(98 + 11, far, 10);
  }
  WriteAll(dir / "T.NTX", {1, 2, 3});
  const auto dbf = ReadAll(dir / "T.DBF"), dbt = ReadAll(dir / "T.DBT");
  auto t = Table::Open(dir / "T.DBF", ShareMode::kExclusive, false);
  try {
    t->Pack({dir / "T.NTX"});
    ADD_FAILURE() << "packed";
  } catch (const StorageError& e) {
    // The failure reports corruption and names the memo file.
    EXPECT_EQ(e.info().genCode, kGenCorruption);
    EXPECT_EQ(e.info().fileName, dir / "T.DBT");
  }
  t->Close();
  // Both files must be byte for byte as before the Pack, and the index must stay; the directory
  // holds only these three files.
  EXPECT_EQ(ReadAll(dir / "T.DBF"), dbf);
  EXPECT_EQ(ReadAll(dir / "T.DBT"), dbt);
  EXPECT_EQ(ReadAll(dir / "T.NTX"), (std::vector<uint8_t>{1, 2, 3})) << "the index stays when nothing changed";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// Other writers end the descriptors with 0x0D alone or leave a longer tail
// after it; the packed records still start at the header length.
TEST(TablePack, KeepsTheHeaderLengthOfOtherWriters) {
  for (size_t tail : {0u, 263u}) {
    SCOPED_TRACE("tail " + std::to_string(tail));
    // A 32-byte header, one 32-byte descriptor at 32 and the 0x0D at 64 give 65 bytes, plus a tail
    // of zeros: 65 or 328. With no tail, the 0x0D is not followed by the 0x00 that Create writes.
    const uint16_t headerLength = static_cast<uint16_t>(32 + 32 + 1 + tail);
    std::vector<uint8_t> b(headerLength, 0);
    b[0] = 0x03;
    EncodeLE32(&b[4], 3);
    EncodeLE16(&b[8], headerLength);
    // Record length 6 is the flag byte plus NOME's length 5 at descriptor offset 16. The count 3
    // matches the three records appended below, of which BETA is deleted.
    EncodeLE16(&b[10], 6);
    std::memcpy(&b[32], "NOME", 4);
    b[32 + 11] = 'C';
    b[32 + 16] = 5;
    b[64] = 0x0D;
    for (const char* r : {" ALFA ", "*BETA ", " GAMMA"}) b.insert(b.end(), r, r + 6);
    TempDir dir;
    testing::WriteAll(dir / "T.DBF", b);
    auto t = Table::Open(dir / "T.DBF", ShareMode::kExclusive, false);
    t->Pack();
    t->Close();
    auto packed = ReadAll(dir / "T.DBF");
    // After packing, ALFA and GAMMA start at the same header length, and the end byte follows
    // them.
    ASSERT_EQ(packed.size(), headerLength + 2 * 6 + 1u);
    EXPECT_EQ(DecodeLE16(&packed[8]), headerLength);
    EXPECT_EQ(packed[64], 0x0D);
    EXPECT_EQ(Bytes(packed, headerLength, 13), std::string(" ALFA  GAMMA\x1a"));
  }
}

TEST(TablePack, RefusedInSharedUse) {
  TempDir dir;
  Table::Create(dir / "T.DBF", {{"NOME", 'C', 10}})->Close();
  auto t = Table::Open(dir / "T.DBF", ShareMode::kShared, false);
  // Pack is refused in shared use.
  EXPECT_THROW(t->Pack(), StorageError);
}

TEST(TableOpen, MissingFileIsAnOpenError) {
  TempDir dir;
  try {
    // Opening a missing file fails with kGenOpen, the OS code for a missing file and the path as
    // given.
    Table::Open(dir / "NONE.DBF", ShareMode::kShared, false);
    FAIL();
  } catch (const StorageError& e) {
    EXPECT_EQ(e.info().genCode, kGenOpen);
    EXPECT_EQ(e.info().osCode, kOsFileNotFound);
    EXPECT_EQ(e.info().fileName, dir / "NONE.DBF");
  }
}

TEST(TableOpen, MemoPathReplacesTheExtension) {
  // The memo path replaces the file name's extension, and a name with none gets .DBT appended; a
  // dot in a directory name is not taken as an extension.
  EXPECT_EQ(MemoPathFor("/d/PRATICHE.DBF"), "/d/PRATICHE.DBT");
  EXPECT_EQ(MemoPathFor("/d.x/PRATICHE"), "/d.x/PRATICHE.DBT");
}

}  // namespace
}  // namespace torv::storage
