// Backup and restore through the same steps as the menu items, with the
// user's answers scripted: what goes into the archive, what a restore puts
// back, and that every failure is told and leaves the data folder exactly
// as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "backup/backup.h"
#include "backup/zip.h"
#include "data/createdb.h"
#include "data/manutenz.h"
#include "data/restore.h"
#include "data/tests/data_fixture.h"
#include "data/tests/other_workstation.h"
#include "storage/table.h"
#include "util/platform.h"

namespace torv::backup {
namespace {

namespace fs = std::filesystem;
using data::testing::OtherWorkstation;
using ::testing::ElementsAre;

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& p, const std::string& bytes) {
  // The old file is removed first, so the bytes go into a new file rather than over the old one.
  fs::remove(p);
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file under `folder` with its bytes: equal snapshots, equal folders.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // Folders appear as "<folder>", so a staging folder left behind, even an empty one, makes two
  // snapshots differ.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    files[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? Read(e.path()) : "<folder>";
  return files;
}

// Every record of a table, deletion flag first, as stored.
std::vector<std::string> Records(const std::string& path) {
  auto t = storage::Table::Open(path, storage::ShareMode::kShared, true);
  std::vector<std::string> out;
  // Record numbers start at 1. Each memo field adds "|" and its text, so a memo that changes on
  // its own still changes the result.
  for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
    t->Go(r);
    std::string rec(reinterpret_cast<const char*>(t->RecordBuffer()), t->recordLength());
    for (const storage::Field& f : t->fields())
      if (f.type == 'M') rec += "|" + t->GetMemo(t->FieldIndex(f.name));
    out.push_back(rec);
  }
  return out;
}

class BackupTest : public data::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // This folder is a sibling of the data folder, named after it. Archives and unpacked copies
    // kept here never show in the data folder's snapshot or among FilesToSave.
    outside_ = dir_.parent_path() / (dir_.filename().string() + "-outside");
    fs::remove_all(outside_);
    fs::create_directories(outside_);
  }
  void TearDown() override {
    // Undoes any fake free space a test set, before the fixture's own clean-up.
    platform::SetFreeDiskSpaceForTesting({});
    DataFolderTest::TearDown();
    fs::remove_all(outside_);
  }

  // The program's tables with their indexes, and a few parties with notes.
  void MakeOffice(const std::vector<std::string>& parties) {
    // AGGIORNADATABASE makes the tables, the parties go in under an exclusive open, and
    // MANUTENZIONE then builds the indexes. The UI log is cleared so each test sees only its own
    // dialogs and messages.
    ASSERT_TRUE(data::AGGIORNADATABASE());
    auto t = storage::Table::Open("SCHEDE.DBF", storage::ShareMode::kExclusive, false);
    for (const std::string& p : parties) {
      t->Append();
      t->PutText(t->FieldIndex("RAGSOC"), p);
      // The accented bytes check that notes come back byte for byte, not only ASCII.
      t->PutMemo(t->FieldIndex("NOTE"), "Note di " + p + " (perch\xe8 s\xec)");
    }
    t->Close();
    ASSERT_TRUE(data::MANUTENZIONE(false));
    ui_.Clear();
  }

  // A ZIP written with our own primitives, entries named at will.
  fs::path MakeZip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    const fs::path zip = outside_ / name;
    ZipHandle h = ZIPOPEN(zip.string());
    EXPECT_NE(h, nullptr);
    std::optional<std::string> written;
    for (const auto& [entry, bytes] : entries) {
      // The content file is rewritten only when the bytes change, so 10000 equal entries write it
      // once.
      if (written != bytes) Write(outside_ / "content", bytes);
      written = bytes;
      EXPECT_TRUE(ZIPSTOREFILE(h, (outside_ / "content").string(), entry)) << entry;
    }
    EXPECT_TRUE(ZIPCLOSE(h));
    fs::remove(outside_ / "content");
    return zip;
  }

  std::vector<std::string> Shown() { return ui_.Messages(); }
  static std::string Box(const std::string& text) { return MessageDisplayText(text); }

  fs::path outside_;
};

TEST(BackupNames, DefaultNameAndExtension) {
  // The date's slashes are dropped: 9 December 2026 gives 091226, and 31 January 2000 gives
  // 310100.
  EXPECT_EQ(DefaultArchiveName("torv", Date::FromYmd(2026, 12, 9)), "Salvataggio archivi torv del 091226.zip");
  EXPECT_EQ(DefaultArchiveName("TORV", Date::FromYmd(2000, 1, 31)), "Salvataggio archivi TORV del 310100.zip");
  const std::pair<const char*, const char*> cases[] = {
      {"copia", "copia.zip"}, {"copia.zip", "copia.zip"}, {"copia.ZIP", "copia.ZIP"},
      {"/tmp/a.b/copia", "/tmp/a.b/copia.zip"}, {"copia.2026", "copia.2026"}};
  for (const auto& [typed, used] : cases) EXPECT_EQ(WithZipExtension(typed), used) << typed;
}

TEST(BackupNames, DosTimesHaveTwoSecondResolutionInLocalTime) {
  std::tm t{};
  t.tm_year = 2026 - 1900, t.tm_mon = 6, t.tm_mday = 15, t.tm_hour = 23, t.tm_min = 59, t.tm_sec = 59;
  const int64_t s = platform::FromLocalTime(t);
  const uint32_t dos = DosDateTime(s);
  // Worked case: 23:59:59 on 15 July 2026 gives year 46 (2026 - 1980), month 7 (tm_mon 6 plus 1),
  // day 15 and seconds 29 (59 / 2). Reading it back therefore gives one second less.
  EXPECT_EQ(dos >> 16, (46u << 9) | (7u << 5) | 15u);
  EXPECT_EQ(dos & 0xFFFF, (23u << 11) | (59u << 5) | 29u);
  EXPECT_EQ(FromDosDateTime(dos), s - 1);
  EXPECT_EQ(DosDateTime(0) >> 16, (0u << 9) | (1u << 5) | 1u);  // before 1980: 1 January 1980
  // Both separators count, so a stored Windows path with a drive still gives the bare name.
  EXPECT_EQ(BareName("a/b\\C:\\TORV\\PRATICHE.DBF"), "PRATICHE.DBF");
}

TEST_F(BackupTest, SaveProposesTheDatedNameAndReplacesAnArchiveWithoutAsking) {
  MakeOffice({"ROSSI", "BIANCHI"});
  // An archive of the chosen name already exists. The only message shown is the completion, so the
  // archive is replaced without a question.
  Write(dir_ / "copia.zip", "an older archive");
  ui_.AnswerFile((dir_ / "copia").string());  // typed without extension
  EXPECT_TRUE(SALVA());
  EXPECT_THAT(Shown(), ElementsAre("Salvataggio completato."));
  const UiEvent& dialog = ui_.events().front();
  EXPECT_EQ(dialog.kind, UiEvent::kSaveFile);
  EXPECT_EQ(dialog.title, "Salvataggio dati");
  ASSERT_EQ(ui_.dialogs().size(), 1u);
  EXPECT_EQ(ui_.dialogs()[0].fileName, DefaultArchiveName(ProgramName(), Date::Today()));
  EXPECT_EQ(ui_.dialogs()[0].folder, dir_.string());
  EXPECT_THAT(ui_.dialogs()[0].filters, ElementsAre("File ZIP (*.zip)"));
  // The wait box opens right after the save dialog, as the second event.
  EXPECT_EQ(ui_.events()[1].kind, UiEvent::kWaitOpen);
  EXPECT_EQ(ui_.events()[1].text, "Compressione in corso...");

  // Every table and memo file, bare names, byte for byte; no index, no settings.
  ASSERT_TRUE(UNZIP((dir_ / "copia.zip").string(), false, true, "", outside_.string()));
  std::map<std::string, std::string> expected;
  for (const std::string& f : FilesToSave()) expected[f] = Read(dir_ / f);
  // FilesToSave finds nine files in the office MakeOffice builds.
  EXPECT_EQ(expected.size(), 9u);
  EXPECT_EQ(Snapshot(outside_), expected);
  // The entry times: the files' times, to the even second below.
  for (const std::string& f : FilesToSave()) {
    const int64_t saved = platform::FileFactsOf((dir_ / f).string())->modified;
    // An odd second is lost: a file modified at second 59 comes back with 58.
    EXPECT_EQ(platform::FileFactsOf((outside_ / f).string())->modified, saved - saved % 2) << f;
  }
}

TEST_F(BackupTest, SaveCancelledDoesNothing) {
  MakeOffice({});
  // The dialog closes without a file, so SALVA returns false and shows no message.
  ui_.AnswerFile(std::nullopt);
  EXPECT_FALSE(SALVA());
  EXPECT_TRUE(Shown().empty());
}

TEST_F(BackupTest, ASaveThatFailsTellsWhichFileAndKeepsTheOlderArchive) {
  MakeOffice({"ROSSI"});
  // A folder named like a data file passes ZIP's existence check but cannot be opened as a file,
  // so storing it fails.
  fs::create_directory(dir_ / "CARTELLA.DBX");  // listed, but no file to read
  struct Case {
    std::vector<std::string> extra;
    fs::path archive;
    std::string message;
  } cases[] = {
      {{"NOPE.DBX"}, outside_ / "copia.zip", "Impossibile trovare il file;;NOPE.DBX"},
      {{"CARTELLA.DBX"}, outside_ / "copia.zip", "Impossibile aggiungere all'archivio il file;;CARTELLA.DBX"},
      {{}, outside_ / "manca" / "copia.zip", "Disco non pronto."},
  };
  // Each failure comes at a different step: a missing file before the archive is touched, the
  // folder while storing, and a missing target folder at the readiness check. Each time the
  // temporary archive is removed and the older one stays whole.
  for (const Case& c : cases) {
    Write(outside_ / "copia.zip", "an older archive");
    ui_.Clear();
    std::vector<std::string> files = FilesToSave();
    files.insert(files.end(), c.extra.begin(), c.extra.end());
    EXPECT_FALSE(SaveArchive(c.archive.string(), files)) << c.message;
    EXPECT_THAT(Shown(), ElementsAre(Box(c.message)));
    EXPECT_EQ(Snapshot(outside_), (std::map<std::string, std::string>{{"copia.zip", "an older archive"}}));
  }
}

TEST_F(BackupTest, RestorePutsTheSavedTablesBackAndRebuildsTheIndexes) {
  MakeOffice({"ROSSI", "BIANCHI"});
  const fs::path zip = outside_ / "copia.zip";
  ASSERT_TRUE(SaveArchive(zip.string(), FilesToSave()));
  const std::vector<std::string> saved = Records("SCHEDE.DBF");
  // Later work, to be undone by the restore; the index files go missing.
  {
    auto t = storage::Table::Open("SCHEDE.DBF", storage::ShareMode::kExclusive, false);
    t->Append();
    t->PutText(t->FieldIndex("RAGSOC"), "VERDI");
  }
  // With the index files gone, their presence afterwards shows that the maintenance rebuilt them.
  fs::remove("SCHEDE.NTX");
  fs::remove("PRACLI.NTX");
  ui_.Clear();
  // Scripted answers are taken in order: OK to the question, then the archive in the open dialog.
  ui_.Answer(kAnswerOk);
  ui_.AnswerFile(zip.string());
  EXPECT_TRUE(RICARICA());
  EXPECT_THAT(Shown(), ElementsAre(Box("Spegnere tutti i terminali.;;Continuo l'operazione?"), "Ripristino completato."));
  std::vector<std::string> waits;
  for (const UiEvent& e : ui_.events())
    if (e.kind == UiEvent::kWaitOpen) waits.push_back(e.text);
  // There are two wait boxes: the unpacking inside Replace, then the index rebuild of
  // MANUTENZIONE.
  EXPECT_THAT(waits, ElementsAre("Decompressione in corso...", "Ricostruzione degli indici in corso."));
  // The record appended after the save is gone, and the table holds the saved records again.
  EXPECT_EQ(Records("SCHEDE.DBF"), saved);
  for (const data::TableDef& t : data::Catalogue())
    for (const data::TagDef& tag : t.tags) EXPECT_TRUE(fs::exists(tag.name + ".NTX")) << tag.name;
  // Neither the staging folder nor the journal outlives a restore that succeeded.
  EXPECT_FALSE(fs::exists(data::kRestoreStaging));
  EXPECT_FALSE(fs::exists(data::kRestoreJournal));
}

TEST_F(BackupTest, RestoreStopsAtTheQuestionOrTheDialog) {
  MakeOffice({"ROSSI"});
  const auto before = Snapshot(dir_);
  // The first RICARICA stops at the question. The second gets past it and stops at the open
  // dialog, whose title the last event shows.
  ui_.Answer(kAnswerCancel);
  EXPECT_FALSE(RICARICA());
  ui_.Answer(kAnswerOk);
  ui_.AnswerFile(std::nullopt);
  EXPECT_FALSE(RICARICA());
  EXPECT_EQ(ui_.events().back().kind, UiEvent::kOpenFile);
  EXPECT_EQ(ui_.events().back().title, "Ripristina dati da");
  EXPECT_EQ(Snapshot(dir_), before);
}

TEST_F(BackupTest, RestoreIsRefusedWhileAnotherWorkstationHasATableOpen) {
  MakeOffice({"ROSSI"});
  const fs::path zip = outside_ / "copia.zip";
  ASSERT_TRUE(SaveArchive(zip.string(), FilesToSave()));
  const auto before = Snapshot(dir_);
  ui_.Clear();
  // The other workstation keeps SCADENZE.DBF open shared, so the exclusive open in HoldDataFiles
  // fails and nothing is unpacked.
  OtherWorkstation other([](OtherWorkstation::Self& self) {
    auto t = storage::Table::Open("SCADENZE.DBF", storage::ShareMode::kShared, false);
    self.HoldUntilReleased();
  });
  ASSERT_TRUE(other.Holds());
  EXPECT_FALSE(RestoreArchive(zip.string()));
  EXPECT_THAT(Shown(), ElementsAre("Spegnere tutti i terminali."));
  EXPECT_EQ(Snapshot(dir_), before);
}

// Another workstation appends as the program does (the file lock, then the
// append lock, a note, the commit) while backups are taken: none waits for
// the other for ever, and every saved table counts exactly the records it
// holds, each with its note.
TEST_F(BackupTest, ABackupTakenWhileAnotherWorkstationAppendsHoldsWholeTables) {
  MakeOffice({"ROSSI"});
  OtherWorkstation other([](OtherWorkstation::Self& self) {
    auto t = storage::Table::Open("SCHEDE.DBF", storage::ShareMode::kShared, false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      while (!t->LockFile()) storage::SleepBriefly();
      t->Append();
      t->PutText(t->FieldIndex("RAGSOC"), "CLIENTE " + std::to_string(i));
      // Notes from 0 to 299 bytes make the memo file grow by varying amounts.
      t->PutMemo(t->FieldIndex("NOTE"), std::string(size_t(i % 300), 'n'));
      t->Commit();
      t->UnlockAll();
      self.Holding();
    }
  });
  ASSERT_TRUE(other.Holds());
  for (int i = 0; i < 5; ++i) {
    const fs::path zip = outside_ / ("copia" + std::to_string(i) + ".zip");
    const fs::path unpacked = outside_ / ("copia" + std::to_string(i));
    fs::create_directory(unpacked);
    ASSERT_TRUE(SaveArchive(zip.string(), FilesToSave()));
    ASSERT_TRUE(UNZIP(zip.string(), false, true, "", unpacked.string()));
    const std::string table = Read(unpacked / "SCHEDE.DBF");
    // The dBase header holds the record count in bytes 4 to 7 and the header and record lengths in
    // bytes 8 to 11, all little-endian. The saved size must be exactly the header plus count
    // records, so a table caught between growing and counting fails.
    const uint32_t count = uint8_t(table[4]) | uint8_t(table[5]) << 8 | uint8_t(table[6]) << 16 | uint32_t(uint8_t(table[7])) << 24;
    const size_t header = uint8_t(table[8]) | uint8_t(table[9]) << 8, length = uint8_t(table[10]) | uint8_t(table[11]) << 8;
    EXPECT_EQ(table.size() - header, count * length);
    const std::vector<std::string> records = Records((unpacked / "SCHEDE.DBF").string());
    EXPECT_EQ(records.size(), count);
  }
  // The writer ended on its own, so no backup kept it waiting for ever.
  EXPECT_TRUE(other.Finished());
}

// Each damaged or missing archive is told, and not one byte of the data
// folder changes (no staging folder, no journal left either).
TEST_F(BackupTest, ADamagedArchiveLeavesTheDataFolderAsItWas) {
  MakeOffice({"ROSSI", "BIANCHI"});
  const fs::path good = outside_ / "copia.zip";
  ASSERT_TRUE(SaveArchive(good.string(), FilesToSave()));
  const std::string bytes = Read(good);
  std::string flipped = bytes;
  // A local entry header is 30 bytes followed by the name, so byte 30 + 12 + 20 = 62 lies 20 bytes
  // into the first entry's data. The flip shows as a damaged PARCELLE.DBF.
  flipped[30 + std::string("PARCELLE.DBF").size() + 20] ^= 0x5A;  // inside the first entry's data
  std::string lastFlipped = bytes;
  const size_t central = bytes.find(std::string("PK\x01\x02", 4));
  lastFlipped[central - 5] ^= 0x01;  // inside the last entry's data
  const std::string unreadable = "Si è verificato un errore durante la decompressione del file;;";
  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // nullopt: no such file
    std::string message;
  } cases[] = {
      {"troncato.zip", bytes.substr(0, bytes.size() / 2), unreadable},
      {"primo.zip", flipped, "Il file dell'archivio è danneggiato:;;PARCELLE.DBF"},
      {"ultimo.zip", lastFlipped, "Il file dell'archivio è danneggiato:;;SCHEDE.DBT"},
      {"testo.zip", "questo non è uno ZIP", unreadable},
      {"vuoto.zip", "", unreadable},
      {"sparito.zip", std::nullopt, "Impossibile trovare il file;;"},
  };
  const auto before = Snapshot(dir_);
  for (const Case& c : cases) {
    const fs::path zip = outside_ / c.name;
    if (c.bytes) Write(zip, *c.bytes);
    ui_.Clear();
    EXPECT_FALSE(RestoreArchive(zip.string())) << c.name;
    // Messages about the archive as a whole end with its path, which is added here. This covers
    // the unreadable message and "Impossibile trovare il file;;" for the missing archive.
    const bool namesArchive = c.message == unreadable || c.message.back() == ';';
    EXPECT_THAT(Shown(), ElementsAre(Box(namesArchive ? c.message + zip.string() : c.message))) << c.name;
    EXPECT_EQ(Snapshot(dir_), before) << c.name;
  }
}

TEST_F(BackupTest, EntryNamesNeverLeaveTheDataFolder) {
  MakeOffice({"ROSSI"});
  const std::string table = Read("PRODES.DBF");
  // One entry of each kind of bad name: climbing out, absolute, a Windows path with a drive, "..",
  // a control character, a folder entry, the journal's own name and an empty name.
  const fs::path zip = MakeZip("nomi.zip", {{"../../etc/passwd", "uno"},
                                            {"/etc/passwd", "due"},
                                            {"C:\\TORV\\PRODES.DBF", table},
                                            {"..", "x"},
                                            {"a\x01" "b", "x"},
                                            {"sub/", ""},
                                            {"RIPRISTINO.JNL", "x"},
                                            {"", "x"}});
  // The restore does happen, but the skipped names make RestoreArchive return false.
  EXPECT_FALSE(RestoreArchive(zip.string()));
  // Only the unusable names are listed, with the empty one shown as two quotes by NameList. "sub/"
  // is a folder entry and is ignored without a word, and the paths are cut to bare names instead.
  EXPECT_THAT(Shown(), ElementsAre(Box("Ripristino eseguito, ma questi file dell'archivio hanno nomi non validi e non "
                                       "sono stati ripristinati:;;..;a\x01" "b;\"\";RIPRISTINO.JNL")));
  // The bare names, in the data folder: the later "passwd" won.
  EXPECT_EQ(Read("PASSWD"), "due");
  // PRODES.DBF, already in the data folder, takes the bytes of the Windows-path entry.
  EXPECT_EQ(Read("PRODES.DBF").substr(32), table.substr(32));
  // Nothing was written above the archive folder or the data folder.
  EXPECT_FALSE(fs::exists(outside_.parent_path() / "etc"));
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "passwd"));
  EXPECT_FALSE(fs::exists(data::kRestoreStaging));
}

TEST_F(BackupTest, ClaimedSizesMustFitTheFreeSpaceAndMustBeTrue) {
  MakeOffice({"ROSSI"});
  const fs::path zip = MakeZip("grande.zip", {{"GRANDE.DBX", std::string(100000, 'x')}});
  std::string bytes = Read(zip);
  // Claim 4 GB in the central directory (where the sizes are read from).
  const size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
  const uint32_t claimed = 0xFFFFFFF0u;
  for (int i = 0; i < 4; ++i) bytes[central + 24 + i] = char(claimed >> (8 * i));
  Write(zip, bytes);
  const auto before = Snapshot(dir_);
  // With 1 GiB free, the claimed 4 GiB is refused before any byte is unpacked.
  platform::SetFreeDiskSpaceForTesting([](const std::string&) { return uint64_t(1) << 30; });
  EXPECT_FALSE(RestoreArchive(zip.string()));
  EXPECT_THAT(Shown(), ElementsAre("Spazio sul disco insufficiente."));
  // With 8 GiB free the claim fits, but the entry ends after 100000 bytes, short of the claim, so
  // it is reported as damaged.
  platform::SetFreeDiskSpaceForTesting([](const std::string&) { return uint64_t(8) << 30; });
  ui_.Clear();
  EXPECT_FALSE(RestoreArchive(zip.string()));
  EXPECT_THAT(Shown(), ElementsAre(Box("Il file dell'archivio è danneggiato:;;GRANDE.DBX")));
  EXPECT_EQ(Snapshot(dir_), before);
}

TEST_F(BackupTest, ATableWithoutItsMemoFileIsNotRestoredBesideTheOldOne) {
  MakeOffice({"ROSSI"});
  // SCHEDE.DBF comes without its memo file and PRATICHE.DBT without its table. The set is refused
  // before anything is replaced, with one message.
  const fs::path zip = MakeZip("mezzo.zip", {{"SCHEDE.DBF", Read("SCHEDE.DBF")}, {"PRATICHE.DBT", Read("PRATICHE.DBT")}});
  const auto before = Snapshot(dir_);
  EXPECT_FALSE(RestoreArchive(zip.string()));
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Snapshot(dir_), before);
}

TEST_F(BackupTest, ManyEntriesAndCaseOnlyDifferences) {
  MakeOffice({});
  std::vector<std::pair<std::string, std::string>> entries;
  // Trace: every entry's bare name is note.dbx, so only the last one, "altro/NOTE.DBX", is
  // unpacked, under the first spelling "note.dbx". FinalNames finds no such file in the data
  // folder and renames it to upper case, NOTE.DBX.
  for (int i = 0; i < 10000; ++i) entries.push_back({"dup/note.dbx", "earlier"});
  entries.push_back({"altro/NOTE.DBX", "last"});
  const fs::path zip = MakeZip("molti.zip", entries);
  EXPECT_TRUE(RestoreArchive(zip.string()));
  EXPECT_EQ(Read("NOTE.DBX"), "last");
  EXPECT_FALSE(fs::exists("note.dbx"));
}

}  // namespace
}  // namespace torv::backup
