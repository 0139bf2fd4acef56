/*
 * Tests for the start-up table check (AGGIORNADATABASE), the maintenance (MANUTENZIONE), the
 * structure upgrade (MODITAB, NEEDUPD, CONVDATO) and the users index, each run in the scratch data
 * folder of DataFolderTest with a scripted UI. A test builds the folder it needs, often an old
 * structure made by removing a field from the catalogue's definition. It then runs the step and
 * compares the files left, their records and indexes, the wait boxes and the messages. Forked
 * processes and OtherWorkstation play other workstations, and Replaced swaps the program end and
 * the platform's disk answers for one test.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <stdexcept>

#include "data/createdb.h"
#include "data/manutenz.h"
#include "data/netconf.h"
#include "data/tests/data_fixture.h"
#include "data/tests/other_workstation.h"
#include "data/upgrade.h"
#include "storage/index_verify.h"
#include "storage/keep.h"
#include "storage/replace.h"
#include "util/platform.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace torv::data {
namespace {

using testing::DataFolderTest;
using testing::OtherWorkstation;
using namespace std::chrono_literals;

// The helpers fill tables through the same DB* calls the program uses, so every append goes
// through its lock and commit. Others list or verify what the folder holds.
class CreateDbTest : public DataFolderTest {
 protected:
  // Flattening the wait-box events into strings lets one EXPECT_EQ compare the whole sequence of
  // opens, text changes and closes.
  std::vector<std::string> WaitTexts() const {
    std::vector<std::string> out;
    for (const UiEvent& e : ui_.events()) {
      if (e.kind == UiEvent::kWaitOpen) out.push_back("open " + e.text);
      if (e.kind == UiEvent::kWaitText) out.push_back("text " + e.text);
      if (e.kind == UiEvent::kWaitClose) out.push_back("close");
    }
    return out;
  }
  static std::vector<std::string> Files(const std::string& ext) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator("."))
      if (e.path().extension() == ext) out.push_back(e.path().filename().string());
    // Sorting makes the comparison with the expected lists independent of directory order.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Adds records with the given values of one text field; returns nothing.
  static void Add(const std::string& table, const std::string& field, const std::vector<std::string>& values) {
    // Opened with no tags, so no index is kept up to date by these appends; Select makes it the
    // area that DBAPP, DBCOMMIT and DBUNLOCK act on.
    ScopedTable t(table, {});
    t.Select();
    for (const std::string& v : values) {
      DBAPP();
      t->Put(field, v);
      // Each value is committed and unlocked before the next append.
      DBCOMMIT();
      DBUNLOCK();
    }
  }
  // One record with the given fields, kept current in the given tags.
  static void AddRecord(const std::string& table, const std::vector<std::string>& tags,
                        const std::vector<std::pair<std::string, std::string>>& fields) {
    // Only the indexes named in tags follow the new record; any other index of the table falls
    // behind it.
    ScopedTable t(table, tags);
    t.Select();
    DBAPP();
    for (const auto& [name, value] : fields) t->Put(name, value);
    DBCOMMIT();
    DBUNLOCK();
  }
  // Two records in every table of the catalogue, the first deleted, so that
  // a pack changes every table.
  static void AddTwoDeleteOne() {
    for (const TableDef& def : Catalogue()) {
      // The first field of every table gets A and then B, and the later pack leaves one record per
      // table.
      Add(def.name, def.fields[0].name, {"A", "B"});
      ScopedTable t(def.name, {});
      t.Select();
      // With no controlling index GoTop is record 1, the one holding A.
      t->GoTop();
      DBDEL();
    }
  }
  // Every open index of the table equals a fresh build.
  static void ExpectIndexesSound(const TableDef& def) {
    std::vector<std::string> tags;
    for (const TagDef& tag : def.tags) tags.push_back(tag.name);
    ScopedTable t(def.name, tags, true, true);
    // IndexAt counts from 1, so index i pairs with tags[i - 1] in the message.
    for (int i = 1; i <= int(tags.size()); ++i)
      EXPECT_EQ(storage::VerifyIndex(*t->IndexAt(i)), std::vector<std::string>{}) << tags[size_t(i - 1)];
  }
  // SCHEDE with five parties, the first two deleted, and its index built:
  // dropping the deleted ones renumbers every live party.
  static void MakeSchedeWithDeleted(const std::vector<storage::FieldDef>& fields) {
    // Removes any earlier SCHEDE files, including the index, so Create starts from nothing.
    for (const char* ext : {".DBF", ".DBT", ".NTX"}) fs::remove(std::string("SCHEDE") + ext);
    storage::Table::Create("SCHEDE.DBF", fields)->Close();
    Add("SCHEDE", "RAGSOC", {"ROSSI", "BIANCHI", "VERDI", "NERI", "GIALLI"});
    ScopedTable t("SCHEDE", {}, false);
    t.Select();
    // DBDEL moves on to the next record, as the loop in DeleteDependents relies on, so two calls
    // after GoTop delete ROSSI and BIANCHI.
    t->GoTop();
    DBDEL();
    DBDEL();
    // The index is built while the records keep their numbers 1 to 5, so dropping the deleted ones
    // leaves it pointing at the old numbers.
    ORDBUILD("SCHEDE", "", FindTable("SCHEDE")->tags[0].key);
  }
};

TEST_F(CreateDbTest, EmptyFolderGetsEveryTableAndIndex) {
  // An empty folder: the check creates the seven tables, the two memo files and all nine index
  // files.
  ASSERT_TRUE(AGGIORNADATABASE());
  EXPECT_EQ(Files(".DBF"), (std::vector<std::string>{"PARCELLE.DBF", "PRATICHE.DBF", "PRESTAZ.DBF", "PRODES.DBF",
                                                     "PROPRE.DBF", "SCADENZE.DBF", "SCHEDE.DBF"}));
  EXPECT_EQ(Files(".DBT"), (std::vector<std::string>{"PRATICHE.DBT", "SCHEDE.DBT"}));
  EXPECT_EQ(Files(".NTX"), (std::vector<std::string>{"PARCELLE.NTX", "PRACLI.NTX", "PRACOD.NTX", "PRESTAZ.NTX",
                                                     "PRODES.NTX", "PROPRE.NTX", "SCADAT.NTX", "SCAPRA.NTX",
                                                     "SCHEDE.NTX"}));
  // The first start shows the check box, changes its text while it creates the tables, then opens
  // a second box for the index build.
  EXPECT_EQ(WaitTexts(), (std::vector<std::string>{"open Verifica archivi in corso...",
                                                   "text Aggiornamento archivi in corso...", "close",
                                                   "open Ricostruzione degli indici in corso.", "close"}));
  EXPECT_TRUE(ui_.Messages().empty());
  {
    ScopedTable t("PRATICHE", {"PRACLI"}, true, true);
    // The key text is stored as the catalogue writes it, with its case and spacing. The FOR
    // condition keeps deleted records out of PRACLI.
    EXPECT_EQ(t->IndexAt(1)->keyText(), "UPPER( cliente ) + controp + oggetto");
    EXPECT_EQ(t->IndexAt(1)->forText(), "!DELETED()");
  }
  ui_.Clear();
  ASSERT_TRUE(AGGIORNADATABASE());
  EXPECT_EQ(WaitTexts(), (std::vector<std::string>{"open Verifica archivi in corso...", "close"}))
      << "nothing to do on the second start";
}

TEST_F(CreateDbTest, AMissingIndexFileRepacksAndReindexesEverything) {
  // A single missing index file makes the start run the whole maintenance. Every table is packed
  // from two records to one, and every index is rebuilt, not only SCADAT.
  ASSERT_TRUE(AGGIORNADATABASE());
  AddTwoDeleteOne();
  fs::remove("SCADAT.NTX");
  ui_.Clear();
  ASSERT_TRUE(AGGIORNADATABASE());
  for (const TableDef& def : Catalogue()) {
    auto table = storage::Table::Open(def.name + ".DBF", storage::ShareMode::kShared, true);
    EXPECT_EQ(table->RecordCount(), 1u) << def.name << " was packed";
    ExpectIndexesSound(def);
  }
  EXPECT_TRUE(fs::exists("SCADAT.NTX"));
}

TEST_F(CreateDbTest, ATableInUseElsewhereIsNotCompared) {
  // Old structures: PRATICHE and PRESTAZ both lack a field.
  for (const char* name : {"PRATICHE", "PRESTAZ"}) {
    auto fields = FindTable(name)->fields;
    fields.pop_back();
    storage::Table::Create(std::string(name) + ".DBF", fields)->Close();
  }
  // In use elsewhere until the re-indexing asks for it.
  OtherWorkstation holder([](OtherWorkstation::Self& me) {
    auto t = storage::Table::Open("PRATICHE.DBF", storage::ShareMode::kShared, true);
    me.HoldUntilReleased();
  });
  ASSERT_TRUE(holder.Holds());
  ui_.OnWaitOpen([&](const UiEvent& e) {
    // The holder lets go only when the re-indexing opens this box, which proves the rebuild waited
    // for PRATICHE and did not skip it.
    if (e.text == "Spegnere tutti i terminali...") holder.Release();
  });
  ASSERT_TRUE(AGGIORNADATABASE());
  EXPECT_TRUE(holder.Finished());
  auto pratiche = storage::Table::Open("PRATICHE.DBF", storage::ShareMode::kShared, true);
  // The comparison skipped the held PRATICHE, while PRESTAZ, old as well, was upgraded.
  EXPECT_EQ(pratiche->FieldIndex("NOTE"), -1) << "not compared while in use";
  auto prestaz = storage::Table::Open("PRESTAZ.DBF", storage::ShareMode::kShared, true);
  EXPECT_GE(prestaz->FieldIndex("IMPONIBILE"), 0) << "the others are upgraded";
  bool waited = false;
  for (const UiEvent& e : ui_.events())
    waited |= e.kind == UiEvent::kWaitOpen && e.text == "Spegnere tutti i terminali...";
  EXPECT_TRUE(waited) << "the re-indexing waited for PRATICHE";
}

TEST_F(CreateDbTest, MaintenanceKeepsOrderAndCodes) {
  ASSERT_TRUE(AGGIORNADATABASE());
  {
    ScopedTable t("PRATICHE", {"PRACLI", "PRACOD"});
    t.Select();
    for (const char* client : {"E", "D", "C", "B", "A", "F"}) {
      DBAPP();
      // NEXTCODE hands out the codes 1 to 6, right-aligned in ten characters, the form the seeks
      // below use.
      t->Put("CODICE", NEXTCODE());
      t->Put("CLIENTE", std::string(client));
      t->Put("NOTE", std::string("nota di ") + client);
      DBCOMMIT();
      DBUNLOCK();
    }
    // Tag 2 is PRACOD, the second tag opened, so the seeks look up codes.
    t->SetControlling(2);
    for (const char* code : {"         2", "         4", "         6"}) {
      ASSERT_TRUE(t->Seek(code));
      DBDEL();
    }
  }
  // Confirms the maintenance's question; the message check below shows it was asked exactly once.
  ui_.Answer(kAnswerOk);
  MANUTENZIONE();
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"La manutenzione potrebbe\nrichiedere del tempo.\nConfermi l'operazione?"});
  auto t = storage::Table::Open("PRATICHE.DBF", storage::ShareMode::kShared, true);
  ASSERT_EQ(t->RecordCount(), 3u);
  // After the pack, the old records 1, 3 and 5 (clients E, C, A) stay in their order with their
  // codes, and each memo follows its record.
  const char* expected[][2] = {{"         1", "E"}, {"         3", "C"}, {"         5", "A"}};
  for (uint32_t r = 1; r <= 3; ++r) {
    t->Go(r);
    EXPECT_EQ(t->GetText(0), expected[r - 1][0]);
    EXPECT_EQ(Trim(t->GetText(1)), expected[r - 1][1]);
    EXPECT_EQ(t->GetMemo(t->FieldIndex("NOTE")), std::string("nota di ") + expected[r - 1][1]);
  }
  // Closes this handle before the fixture opens PRATICHE again with its indexes.
  t.reset();
  ExpectIndexesSound(*FindTable("PRATICHE"));
}

// Two ways a start can find SCHEDE renumbered, its deleted parties dropped, while SCHEDE.NTX still
// holds the old record numbers. The next start must rebuild the index.
TEST_F(CreateDbTest, AStartAfterAnInterruptedRenumberingRebuildsTheIndex) {
  auto old = FindTable("SCHEDE")->fields;
  old.erase(old.begin() + 12);  // TELEFONO
  struct Case {
    const char* what;
    std::vector<storage::FieldDef> fields;
    std::function<void()> interrupt;
  } cases[] = {
      {"a maintenance stopped between the pack of SCHEDE and its index", FindTable("SCHEDE")->fields,
       [] {
         // A folder where the new SCHEDE.NTX is written first makes its build fail.
         const std::string blocker = "\x7fSCHEDE.NTX." + platform::WriterTag();
         fs::create_directory(blocker);
         // No answer is scripted for this call, as with the other calls that pass false.
         MANUTENZIONE(false);
         fs::remove(blocker);
       }},
      {"an upgrade not followed by the maintenance", old,
       [] { ASSERT_TRUE(MODITAB("SCHEDE", FindTable("SCHEDE")->fields)); }},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder.
    for (auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    ASSERT_TRUE(AGGIORNADATABASE());
    MakeSchedeWithDeleted(c.fields);
    c.interrupt();
    // Three records out of five show the deleted ones were dropped before the index could follow.
    ASSERT_EQ(storage::Table::Open("SCHEDE.DBF", storage::ShareMode::kShared, true)->RecordCount(), 3u)
        << c.what << ": the parties were renumbered";
    ASSERT_TRUE(AGGIORNADATABASE()) << c.what;
    ExpectIndexesSound(*FindTable("SCHEDE"));
    ScopedTable t("SCHEDE", {"SCHEDE"}, true, true);
    // A key count of 3 and the three seeks show the index now points at the new record numbers.
    EXPECT_EQ(t->KeyCount(), 3u) << c.what;
    for (const char* party : {"GIALLI", "NERI", "VERDI"}) {
      EXPECT_TRUE(t->Seek(party)) << c.what << " " << party;
      EXPECT_EQ(Trim(t->GetText("RAGSOC")), party) << c.what;
    }
  }
}

TEST_F(CreateDbTest, CancelledMaintenanceTouchesNothing) {
  ASSERT_TRUE(AGGIORNADATABASE());
  fs::remove("PRACLI.NTX");
  ui_.Clear();
  // After Cancel at the question the missing index stays missing, and no wait box is opened.
  ui_.Answer(kAnswerCancel);
  MANUTENZIONE();
  EXPECT_FALSE(fs::exists("PRACLI.NTX"));
  EXPECT_TRUE(WaitTexts().empty());
}

TEST_F(CreateDbTest, AMissingTableStopsTheRunThere) {
  ASSERT_TRUE(AGGIORNADATABASE());
  for (const char* f : {"PRACLI.NTX", "SCADAT.NTX", "PRESTAZ.NTX"}) fs::remove(f);
  fs::remove("PARCELLE.DBF");
  // The run goes table by table. The index files of PRATICHE and SCADENZE come back before
  // PARCELLE, which cannot be opened, ends the run with one message and the wait box closed.
  MANUTENZIONE(false);
  EXPECT_TRUE(fs::exists("PRACLI.NTX"));
  EXPECT_TRUE(fs::exists("SCADAT.NTX"));
  EXPECT_FALSE(fs::exists("PRESTAZ.NTX")) << "tables after the missing one are left alone";
  ASSERT_EQ(ui_.Messages().size(), 1u);
  EXPECT_EQ(ui_.Messages()[0], "Impossibile aprire il file PARCELLE.DBF.");
  EXPECT_FALSE(WaitBoxOpen());
}

TEST_F(CreateDbTest, UpgradeAddsMissingFieldsAndConvertsValues) {
  // An old SCHEDE without TELEFONO, and an old PARCELLE whose IMPORTO is text.
  auto schede = FindTable("SCHEDE")->fields;
  schede.erase(schede.begin() + 12);  // TELEFONO
  storage::Table::Create("SCHEDE.DBF", schede)->Close();
  Add("SCHEDE", "RAGSOC", {"ROSSI", "BIANCHI"});
  {
    ScopedTable t("SCHEDE", {});
    t->GoTop();
    t.Select();
    // Locks the first record before changing it, since Add released its locks.
    DBLOCK(true);
    t->Put("NOTE", std::string("cliente storico"));
    DBCOMMIT();
    DBUNLOCK();
  }
  // IMPORTO is text and IMPONIBILE is three characters of text here; the new structure makes them
  // numeric and logical.
  storage::Table::Create("PARCELLE.DBF", {{"PRATICA", 'C', 10}, {"IMPORTO", 'C', 12}, {"IMPONIBILE", 'C', 3}})
      ->Close();
  {
    ScopedTable t("PARCELLE", {});
    t.Select();
    // The conversions traced in the check below: "1.234,56" goes through ADJNUM to 1234.56 and
    // "12,5" to 12.5. "si" reads as true, ".f." and blank as false, and the unreadable "abc"
    // becomes 0.
    for (auto [amount, flag] : {std::pair{"1.234,56", "si"}, {"12,5", ".f."}, {"abc", ""}}) {
      DBAPP();
      t->Put("IMPORTO", std::string(amount));
      t->Put("IMPONIBILE", std::string(flag));
      DBCOMMIT();
      DBUNLOCK();
    }
  }
  ASSERT_TRUE(AGGIORNADATABASE());
  // Neither the temporary table nor the journal survives a replacement that succeeded.
  EXPECT_FALSE(fs::exists("TEMPDBF_.DBF"));
  EXPECT_FALSE(fs::exists("SCHEDE.JNL"));
  {
    ScopedTable t("SCHEDE", {"SCHEDE"}, true, true);
    EXPECT_EQ(t->table().fields().size(), 14u);
    t->GoTop();
    // In the SCHEDE index order BIANCHI comes before ROSSI. The new TELEFONO is blank and the NOTE
    // memo came through the copy.
    EXPECT_EQ(Trim(t->GetText("RAGSOC")), "BIANCHI");
    EXPECT_EQ(Trim(t->GetText("TELEFONO")), "");
    t->Skip();
    EXPECT_EQ(Trim(t->GetText("RAGSOC")), "ROSSI");
    EXPECT_EQ(std::get<std::string>(t->Get("NOTE")), "cliente storico");
  }
  ScopedTable p("PARCELLE", {}, true, true);
  std::vector<std::pair<double, bool>> got;
  for (p->GoTop(); !p->Eof(); p->Skip())
    got.push_back({std::get<Number>(p->Get("IMPORTO")).value, std::get<bool>(p->Get("IMPONIBILE"))});
  EXPECT_EQ(got, (std::vector<std::pair<double, bool>>{{1234.56, true}, {12.5, false}, {0, false}}));
}

TEST_F(CreateDbTest, FieldNamesStoredInLowerCaseKeepTheirValues) {
  // Other programs may store the names in lower case; names match in any case.
  auto lowerNames = [](const std::string& path) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // dBase field descriptors are 32 bytes each, from offset 32. A name fills the first 11 bytes,
    // and a 0x0D byte ends the list.
    for (std::streamoff at = 32;; at += 32) {
      char d[11];
      f.seekg(at);
      f.read(d, 11);
      if (d[0] == 0x0D) break;
      for (char& c : d) c = char(std::tolower(static_cast<unsigned char>(c)));
      f.seekp(at);
      f.write(d, 11);
    }
  };
  storage::Table::Create("PRESTAZ.DBF", FindTable("PRESTAZ")->fields)->Close();
  lowerNames("PRESTAZ.DBF");
  ASSERT_EQ(storage::Table::Open("PRESTAZ.DBF", storage::ShareMode::kShared, true)->fields()[0].name, "descrizio");
  // NEEDUPD matches names in any case, so the lower-case PRESTAZ needs no upgrade.
  EXPECT_FALSE(NEEDUPD("PRESTAZ", FindTable("PRESTAZ")->fields)) << "the catalogue's fields in lower case";

  auto old = FindTable("SCHEDE")->fields;
  old.erase(old.begin() + 12);  // TELEFONO
  storage::Table::Create("SCHEDE.DBF", old)->Close();
  lowerNames("SCHEDE.DBF");
  {
    ScopedTable t("SCHEDE", {});
    t.Select();
    DBAPP();
    t->Put("RAGSOC", std::string("ROSSI"));
    t->Put("DESCR1", std::string("Mario Rossi"));
    // A date and a memo as well as text, so the upgrade must find each lower-case field by its
    // catalogue name.
    t->Put("NATO_IL", Date::FromYmd(1960, 3, 1));
    t->Put("NOTE", std::string("cliente storico"));
    DBCOMMIT();
    DBUNLOCK();
  }
  fs::remove("PRESTAZ.DBF");
  ASSERT_TRUE(AGGIORNADATABASE());
  ScopedTable t("SCHEDE", {"SCHEDE"}, true, true);
  EXPECT_GE(t->table().FieldIndex("TELEFONO"), 0) << "upgraded";
  t->GoTop();
  EXPECT_EQ(Trim(t->GetText("RAGSOC")), "ROSSI");
  EXPECT_EQ(Trim(t->GetText("DESCR1")), "Mario Rossi");
  EXPECT_EQ(std::get<Date>(t->Get("NATO_IL")), Date::FromYmd(1960, 3, 1));
  EXPECT_EQ(std::get<std::string>(t->Get("NOTE")), "cliente storico");
}

TEST_F(CreateDbTest, TwoWorkstationsUpgradingAtOnceLoseNoRecord) {
  auto old = FindTable("SCHEDE")->fields;
  old.erase(old.begin() + 12);  // TELEFONO
  // Enough records that both processes are still at work together.
  const int records = 3000;
  {
    auto t = storage::Table::Create("SCHEDE.DBF", old);
    for (int i = 0; i < records; ++i) {
      t->Append();
      t->PutText(0, "PARTE " + std::to_string(i));
    }
    t->Close();
  }
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> stations;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);  // both start together
      // The exit code carries MODITAB's result to waitpid.
      _exit(MODITAB("SCHEDE", FindTable("SCHEDE")->fields) ? 0 : 1);
    }
    stations.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // releases both
  for (pid_t pid : stations) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto t = storage::Table::Open("SCHEDE.DBF", storage::ShareMode::kShared, true);
  // Both processes report success, and the table holds the new field with all 3000 records. The
  // last one is PARTE 2999, so nothing was lost or doubled.
  EXPECT_GE(t->FieldIndex("TELEFONO"), 0);
  EXPECT_EQ(t->RecordCount(), uint32_t(records));
  t->Go(records);
  EXPECT_EQ(Trim(t->GetText(0)), "PARTE " + std::to_string(records - 1));
  EXPECT_FALSE(fs::exists("TEMPDBF_.DBF"));
}

TEST_F(CreateDbTest, AReadErrorWhileCopyingFailsTheUpgradeWithAMessage) {
  // An old PROPRE without ORA, long enough that the copy is still running
  // when its file is cut short (as a damaged disk or another program would).
  const int records = 100000;
  {
    auto t = storage::Table::Create("PROPRE.DBF",
                                    {{"PROCEDURA", 'C', 10}, {"INCOMBENTE", 'C', 45}, {"GIORNI", 'N', 4}});
    for (int i = 0; i < records; ++i) {
      t->Append();
      t->PutText(0, std::to_string(i));
    }
    t->Close();
  }
  // Each record is 10 + 45 + 4 bytes plus the deletion flag, 60 bytes. Removing 100000 of them and
  // the end-of-file byte from the file size leaves the header length.
  const uintmax_t header = fs::file_size("PROPRE.DBF") - 1 - uintmax_t(records) * 60;
  bool ok = true;
  {
    // TEMPDBF_ appears after the old table passed its checks at the open;
    // the copy then takes far longer than it takes to cut the file.
    std::jthread cutter([&] {
      while (!fs::exists("TEMPDBF_.DBF")) std::this_thread::yield();
      // Cuts the table to its header and ten records while the copy reads on.
      fs::resize_file("PROPRE.DBF", header + 10 * 60);
    });
    ok = MODITAB("PROPRE", FindTable("PROPRE")->fields);
  }
  // The upgrade fails with the corruption message and writes no journal. The old structure stays,
  // and every work area is closed.
  EXPECT_FALSE(ok);
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Il file PROPRE.DBF risulta corrotto."});
  EXPECT_FALSE(fs::exists("PROPRE.JNL"));
  EXPECT_EQ(storage::Table::Open("PROPRE.DBF", storage::ShareMode::kShared, true)->FieldIndex("ORA"), -1)
      << "the old table stays";
  EXPECT_TRUE(WorkAreas::Get().UsedAreas().empty());
}

TEST_F(CreateDbTest, AnotherTablesUnfinishedReplacementIsFinishedBeforeARebuild) {
  // SCHEDE's rebuild was killed with its journal written: the converted
  // table still waits in TEMPDBF_.DBF.
  CreateTable("SCHEDE");
  // The old SCHEDE holds VECCHIO, and the converted one waiting in TEMPDBF_ holds NUOVO.
  Add("SCHEDE", "RAGSOC", {"VECCHIO"});
  {
    auto t = storage::Table::Create("TEMPDBF_.DBF", FindTable("SCHEDE")->fields);
    t->Append();
    t->PutText(t->FieldIndex("RAGSOC"), "NUOVO");
    t->Close();
  }
  storage::WriteJournal("SCHEDE.JNL", {{storage::ReplaceStep::kMove, "TEMPDBF_.DBT", "SCHEDE.DBT"},
                                       {storage::ReplaceStep::kMove, "TEMPDBF_.DBF", "SCHEDE.DBF"}});
  // A pack's journal may belong to a pack still running elsewhere: not ours.
  storage::WriteJournal("PARCELLE.JNL", {{storage::ReplaceStep::kMove, "PARCELLE.PKF", "PARCELLE.DBF"}});
  // Another table is rebuilt before anyone opens SCHEDE.
  auto old = FindTable("PRESTAZ")->fields;
  old.pop_back();
  storage::Table::Create("PRESTAZ.DBF", old)->Close();
  // Rebuilding PRESTAZ first finishes SCHEDE's journal, so NUOVO comes in, but leaves PARCELLE's
  // pack journal in place.
  ASSERT_TRUE(MODITAB("PRESTAZ", FindTable("PRESTAZ")->fields));
  EXPECT_FALSE(fs::exists("SCHEDE.JNL"));
  EXPECT_TRUE(fs::exists("PARCELLE.JNL"));
  auto t = storage::Table::Open("SCHEDE.DBF", storage::ShareMode::kShared, true);
  t->Go(1);
  EXPECT_EQ(Trim(t->GetText(t->FieldIndex("RAGSOC"))), "NUOVO");
}

TEST_F(CreateDbTest, AWorkstationThatWaitedForAnotherRebuildLeavesTheTableAndItsIndexes) {
  auto old = FindTable("SCHEDE")->fields;
  old.erase(old.begin() + 12);  // TELEFONO
  storage::Table::Create("SCHEDE.DBF", old)->Close();
  // The waiting one starts once another workstation is rebuilding: it
  // holds the rebuild lock (taken after the fork, so the waiting one shares
  // nothing of it).
  OtherWorkstation waiting([](OtherWorkstation::Self& me) {
    me.HoldUntilReleased();  // holds nothing: only waits to be told to start
    bool rebuilt = true;
    if (!MODITAB("SCHEDE", FindTable("SCHEDE")->fields, &rebuilt)) throw std::runtime_error("the rebuild failed");
    // The waiting side throws unless it finds SCHEDE already current, which would make Finished
    // fail below.
    if (rebuilt) throw std::runtime_error("rebuilt again");
  });
  ASSERT_TRUE(waiting.Holds());
  auto other = storage::File::Create("TEMPDBF_.LCK", storage::ShareMode::kShared);
  // Taking an exclusive lock on the first byte of TEMPDBF_.LCK plays the workstation that is
  // rebuilding.
  other->Lock(0, 1, storage::LockKind::kExclusive);
  waiting.Release();
  // Once it has the lock file open it has nothing else to sleep on there.
  ASSERT_TRUE(testing::Within(10s, [&] { return waiting.AsleepWithOpen("TEMPDBF_.LCK"); }))
      << "the other workstation never waited for the rebuild lock";
  // SCHEDE gets the catalogue structure before the lock goes, so the waiting MODITAB finds nothing
  // to rebuild and reports false through rebuilt.
  CreateTable("SCHEDE");  // what the other one's rebuild leaves
  other.reset();
  EXPECT_TRUE(waiting.Finished());
}

TEST_F(CreateDbTest, AnExtraFieldDoesNotCauseARebuildAndALostMemoFieldDropsItsFile) {
  auto withExtra = FindTable("PRESTAZ")->fields;
  withExtra.push_back({"NOTE2", 'C', 20});
  storage::Table::Create("PRESTAZ.DBF", withExtra)->Close();
  // A field the catalogue lacks is no reason to rebuild.
  EXPECT_FALSE(NEEDUPD("PRESTAZ", FindTable("PRESTAZ")->fields));
  // An old PRODES that had a memo field.
  storage::Table::Create("PRODES.DBF", {{"DESCRIZIO", 'C', 45}, {"CODICE", 'C', 10}, {"MEMO", 'M', 10}})->Close();
  ASSERT_TRUE(fs::exists("PRODES.DBT"));
  // DESCRIZIO is 45 wide in the table and 40 in this definition, so NEEDUPD answers true.
  EXPECT_TRUE(NEEDUPD("PRODES", {{"DESCRIZIO", 'C', 40}}));
  EXPECT_TRUE(MODITAB("PRODES", FindTable("PRODES")->fields));
  // The catalogue's PRODES has no memo field, so the rebuilt table has no memo file.
  EXPECT_FALSE(fs::exists("PRODES.DBT"));
}

TEST_F(CreateDbTest, TheLeftoversOfAKilledUpgradeGoToNoTable) {
  // A rebuild of SCHEDE killed while copying left its temporary table.
  storage::Table::Create("TEMPDBF_.DBF", FindTable("SCHEDE")->fields)->Close();
  Add("TEMPDBF_", "NOTE", {"nota di un'altra tabella"});
  ASSERT_TRUE(fs::exists("TEMPDBF_.DBT"));
  // An old PRESTAZ, without memo fields, lacking IMPONIBILE.
  storage::Table::Create("PRESTAZ.DBF", {{"DESCRIZIO", 'C', 45}, {"IMPORTO", 'N', 9, 2}})->Close();
  Add("PRESTAZ", "DESCRIZIO", {"Atto di citazione"});
  // The start throws away the leftover TEMPDBF_ table and memo file and does not move them into
  // PRESTAZ. PRESTAZ, upgraded without memo fields, gets no memo file and keeps its one record.
  ASSERT_TRUE(AGGIORNADATABASE());
  EXPECT_FALSE(fs::exists("PRESTAZ.DBT"));
  EXPECT_FALSE(fs::exists("TEMPDBF_.DBF"));
  EXPECT_FALSE(fs::exists("TEMPDBF_.DBT"));
  ScopedTable t("PRESTAZ", {"PRESTAZ"}, true, true);
  EXPECT_GE(t->table().FieldIndex("IMPONIBILE"), 0);
  EXPECT_EQ(t->KeyCount(), 1u);
  EXPECT_EQ(Trim(t->GetText("DESCRIZIO")), "Atto di citazione");
}

TEST_F(CreateDbTest, DamagedFilesAreReportedAndTouchNothingElse) {
  // Every directory entry read in full, so any change in bytes shows.
  auto snapshot = [] {
    std::map<std::string, std::string> files;
    for (auto& e : fs::directory_iterator(".")) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::vector<std::string> messages;
  } cases[] = {
      {"a table file that is not a table",
       [] { std::ofstream("SCHEDE.DBF", std::ios::binary) << "questo non e' un archivio"; },
       {"Il file SCHEDE.DBF risulta corrotto."}},
      {"a missing memo file", [] { fs::remove("PRATICHE.DBT"); }, {"Impossibile aprire il file PRATICHE.DBT."}},
      {"a damaged index file", [] { std::ofstream("PRACLI.NTX", std::ios::binary) << "rotto"; }, {}},
  };
  for (const Case& c : cases) {
    for (auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    ASSERT_TRUE(AGGIORNADATABASE());
    c.damage();
    const auto before = snapshot();
    ui_.Clear();
    // Even with a damaged table or a missing memo file the start returns true, after its one
    // message.
    EXPECT_TRUE(AGGIORNADATABASE()) << c.what << ": the start goes on";
    EXPECT_EQ(ui_.Messages(), c.messages) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what << ": no file was touched";
  }
}

TEST(Convdato, TypeConversions) {
  // F builds the source field and S the target definition, each named X.
  auto F = [](char type, uint16_t len, uint8_t dec = 0) { return storage::Field{"X", type, len, dec, 1}; };
  auto S = [](char type, uint16_t len, uint8_t dec = 0) { return storage::FieldDef{"X", type, len, dec}; };
  const Date d = Date::FromYmd(1999, 12, 31);
  EXPECT_EQ(ADJNUM("1.234,56"), "1234.56");
  EXPECT_EQ(ADJNUM("1234.56"), "1234.56");
  // A date becomes text as dd/mm/yy, and the empty date becomes eight blanks.
  EXPECT_EQ(std::get<std::string>(CONVDATO(d, F('D', 8), S('C', 10))), "31/12/99");
  EXPECT_EQ(std::get<std::string>(CONVDATO(Date(), F('D', 8), S('C', 10))), "        ");
  EXPECT_EQ(std::get<Date>(CONVDATO(std::string("31/12/99  "), F('C', 10), S('D', 8))), d);
  // Text in yyyymmdd form also reads as a date.
  EXPECT_EQ(std::get<Date>(CONVDATO(std::string("19991231"), F('C', 10), S('D', 8))), d);
  EXPECT_EQ(std::get<Number>(CONVDATO(d, F('D', 8), S('N', 8))).value, 19991231);
  // 19991231 needs eight digits, so a number four wide gets 0.
  EXPECT_EQ(std::get<Number>(CONVDATO(d, F('D', 8), S('N', 4))).value, 0) << "does not fit";
  EXPECT_EQ(std::get<std::string>(CONVDATO(true, F('L', 1), S('C', 5))), ".T.");
  // Both false and a zero number become empty text.
  EXPECT_EQ(std::get<std::string>(CONVDATO(false, F('L', 1), S('C', 5))), "");
  EXPECT_EQ(std::get<bool>(CONVDATO(std::string("si"), F('C', 3), S('L', 1))), true);
  EXPECT_EQ(std::get<bool>(CONVDATO(std::string(".f."), F('C', 3), S('L', 1))), false);
  EXPECT_EQ(std::get<bool>(CONVDATO(std::string("   "), F('C', 3), S('L', 1))), false);
  EXPECT_EQ(std::get<std::string>(CONVDATO(Number{12.5, 7, 2}, F('N', 9, 2), S('C', 10))), "12.50");
  EXPECT_EQ(std::get<std::string>(CONVDATO(Number{0, 7, 2}, F('N', 9, 2), S('C', 10))), "");
  // 12.345 rounded to two decimals gives 12.35.
  EXPECT_EQ(std::get<Number>(CONVDATO(Number{12.345, 7, 3}, F('N', 9, 3), S('N', 9, 2))).value, 12.35);
  EXPECT_EQ(std::get<Number>(CONVDATO(true, F('L', 1), S('N', 1))).value, 1);
  EXPECT_EQ(std::get<Date>(CONVDATO(Number{20240517, 8, 0}, F('N', 8), S('D', 8))), Date::FromYmd(2024, 5, 17));
  // In a memo, CR LF and LF each become one space, so "a\r\nb\nc" gives "a b c".
  EXPECT_EQ(std::get<std::string>(CONVDATO(std::string("a\r\nb\nc"), F('M', 10), S('C', 10))), "a b c");
  EXPECT_EQ(std::get<bool>(CONVDATO(Date(), F('D', 8), S('L', 1))), false);
}

TEST_F(CreateDbTest, AnInterruptedReplacementIsFinishedAtTheNextStart) {
  ASSERT_TRUE(AGGIORNADATABASE());
  // The state a crash leaves between the two renames of an upgrade of
  // SCHEDE: complete new files, journal written, memo already moved.
  auto fields = FindTable("SCHEDE")->fields;
  storage::Table::Create("TEMPDBF_.DBF", fields)->Close();
  Add("TEMPDBF_", "RAGSOC", {"NUOVO"});
  // Journal lines are M, source and target, separated by tabs.
  std::ofstream("SCHEDE.JNL") << "M\tTEMPDBF_.DBT\tSCHEDE.DBT\nM\tTEMPDBF_.DBF\tSCHEDE.DBF\n";
  // The memo move is already made, as a crash after the first move would leave it.
  fs::rename("TEMPDBF_.DBT", "SCHEDE.DBT");
  // The start completes the remaining move and removes the journal, so SCHEDE holds NUOVO.
  ASSERT_TRUE(AGGIORNADATABASE());
  EXPECT_FALSE(fs::exists("SCHEDE.JNL"));
  EXPECT_FALSE(fs::exists("TEMPDBF_.DBF"));
  ScopedTable t("SCHEDE", {}, true, true);
  t->GoTop();
  EXPECT_EQ(Trim(t->GetText("RAGSOC")), "NUOVO");
}

TEST_F(CreateDbTest, UsersIndexOnlyWhenTheTableIsThere) {
  USRCONFIG(true, true);
  EXPECT_FALSE(fs::exists("USERS.NTX"));
  // Without USERS.DBF nothing is built and the UI sees no event at all.
  EXPECT_TRUE(ui_.events().empty());
  storage::Table::Create("USERS.DBF", UsersTable().fields)->Close();
  Add("USERS", "USERID", {"ZETA", "ALFA", "BETA"});
  {
    ScopedTable t("USERS", {});
    t.Select();
    t->GoTop();
    DBDEL();
  }
  USRCONFIG(true, true);
  ASSERT_TRUE(fs::exists("USERS.NTX"));
  ScopedTable t("USERS", {"USERS"}, true, true);
  // Three records appended and one deleted leave two keys, so the index condition keeps deleted
  // records out. ALFA comes first in USERID order.
  EXPECT_EQ(t->KeyCount(), 2u);
  EXPECT_EQ(t->IndexAt(1)->keyText(), "userid");
  t->GoTop();
  EXPECT_EQ(Trim(t->GetText("USERID")), "ALFA");
}

// Thrown by the replaced program end, so that EndProgram comes back to the test as an exception.
struct ProgramEnded {};

// The program end and the system's answers about the disk, replaced for one
// test and put back afterwards.
class Replaced {
 public:
  Replaced() { errors::SetProgramEnd([] { throw ProgramEnded{}; }); }
  // Puts back the program end, the disk answers and the marker file name, even when a case fails.
  ~Replaced() {
    errors::SetProgramEnd(nullptr);
    platform::SetFolderReadyForTesting(nullptr);
    platform::SetFreeDiskSpaceForTesting(nullptr);
    platform::SetMarkerFileForTesting(marker_);
  }

 private:
  // Read at construction, before any test sets another marker file.
  std::string marker_ = platform::MarkerFile();
};

// A file that cannot be opened gives an empty string.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CreateDbTest, AUsersIndexThatCannotBeBuiltIsErasedAndTheProgramEnds) {
  Replaced replaced;
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string message;  // its beginning for the technical text
  } cases[] = {
      {"a damaged USERS.DBF", [] { std::ofstream("USERS.DBF", std::ios::binary) << "non e' un archivio"; },
       "Il file USERS.DBF risulta corrotto."},
      {"an index file that cannot be written",
       [] { fs::create_directory("\x7fUSERS.NTX." + platform::WriterTag()); },
       "Impossibile accedere al file " +
           Upper((fs::current_path() / ("\x7fUSERS.NTX." + platform::WriterTag())).string()) + "."},
      {"a USERS.DBF without USERID",
       [] {
         fs::remove("USERS.DBF");
         storage::Table::Create("USERS.DBF", {{"PASSWD", 'C', 20}, {"LEVEL", 'N', 1}})->Close();
       },
       "Error TORVDB/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    storage::Table::Create("USERS.DBF", UsersTable().fields)->Close();
    Add("USERS", "USERID", {"ALFA", "BETA"});
    USRCONFIG(true, true);  // an earlier restore's index
    ASSERT_TRUE(fs::exists("USERS.NTX"));
    c.spoil();
    const std::string table = Bytes("USERS.DBF");
    ui_.Clear();
    // CREAINDICE's handler erases USERS.NTX and calls EndProgram, which here throws ProgramEnded.
    EXPECT_THROW(USRCONFIG(true, true), ProgramEnded);
    EXPECT_FALSE(fs::exists("USERS.NTX"));
    ASSERT_EQ(ui_.Messages().size(), 1u);
    EXPECT_EQ(ui_.Messages()[0].substr(0, c.message.size()), c.message);
    // The table is left byte for byte, and no work area stays open after the unwinding.
    EXPECT_EQ(Bytes("USERS.DBF"), table);
    EXPECT_TRUE(WorkAreas::Get().UsedAreas().empty());
  }
}

TEST_F(CreateDbTest, ADiskThatRefusesTheNewTablesFailsTheCheck) {
  Replaced replaced;
  struct Disk {
    const char* message;
    bool ready;
    uint64_t free;
  } disks[] = {
      {"Disco non pronto.", false, uint64_t(1) << 30},
      {"Spazio sul disco insufficiente.", true, 8191},
  };
  auto old = FindTable("PRESTAZ")->fields;
  old.pop_back();  // IMPONIBILE
  struct Folder {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> dbfAfter;
  } folders[] = {
      {"an empty folder", [] {}, {}},
      {"a PRESTAZ to be upgraded",
       [&] {
         ASSERT_TRUE(AGGIORNADATABASE());
         fs::remove("PRESTAZ.DBF");
         storage::Table::Create("PRESTAZ.DBF", old)->Close();
         Add("PRESTAZ", "DESCRIZIO", {"Atto di citazione"});
       },
       {"PARCELLE.DBF", "PRATICHE.DBF", "PRESTAZ.DBF", "PRODES.DBF", "PROPRE.DBF", "SCADENZE.DBF", "SCHEDE.DBF"}},
  };
  for (const Folder& f : folders)
    for (const Disk& d : disks) {
      SCOPED_TRACE(std::string(f.what) + ", " + d.message);
      // The fakes are cleared before make, so the setup's own AGGIORNADATABASE sees the real disk.
      platform::SetFolderReadyForTesting(nullptr);
      platform::SetFreeDiskSpaceForTesting(nullptr);
      for (auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
      f.make();
      const std::string prestaz = Bytes("PRESTAZ.DBF");
      platform::SetFolderReadyForTesting([&](const std::string&) { return d.ready; });
      platform::SetFreeDiskSpaceForTesting([&](const std::string&) { return std::optional<uint64_t>(d.free); });
      ui_.Clear();
      // The start ends without creating a table in the empty folder. The old PRESTAZ stays byte
      // for byte, with no journal and no area open.
      EXPECT_FALSE(AGGIORNADATABASE()) << "the start-up ends";
      EXPECT_EQ(ui_.Messages(), std::vector<std::string>{d.message});
      EXPECT_FALSE(WaitBoxOpen());
      EXPECT_EQ(Files(".DBF"), f.dbfAfter);
      EXPECT_EQ(Bytes("PRESTAZ.DBF"), prestaz);
      EXPECT_FALSE(fs::exists("PRESTAZ.JNL"));
      EXPECT_TRUE(WorkAreas::Get().UsedAreas().empty());
    }
}

TEST_F(CreateDbTest, AReplacementThatFailsSaysWhichFileAndLeavesItsJournal) {
  Replaced replaced;
  auto old = FindTable("SCHEDE")->fields;
  old.erase(old.begin() + 12);  // TELEFONO
  struct Case {
    const char* what;
    bool marker;
    const char* blocked;
    const char* message;
  } cases[] = {
      {"rename of the table", false, "SCHEDE.DBF", "Impossibile rinominare il file TEMPDBF_.DBF in SCHEDE.DBF."},
      {"copy of the table", true, "SCHEDE.DBF", "Impossibile copiare il file TEMPDBF_.DBF in SCHEDE.DBF."},
      {"rename of the memo file", false, "SCHEDE.DBT", "Impossibile copiare il file TEMPDBF_.DBT in SCHEDE.DBT."},
      {"copy of the memo file", true, "SCHEDE.DBT", "Impossibile copiare il file TEMPDBF_.DBT in SCHEDE.DBT."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    storage::Table::Create("SCHEDE.DBF", old)->Close();
    Add("SCHEDE", "RAGSOC", {"ROSSI", "BIANCHI"});
    {
      ScopedTable t("SCHEDE", {});
      t.Select();
      t->GoTop();
      DBLOCK(true);
      t->Put("NOTE", std::string("cliente storico"));
      DBCOMMIT();
      DBUNLOCK();
    }
    // With NET as the marker file the replacement copies over the old files; the cases without it
    // expect a rename message for the table.
    std::ofstream("NET") << "";
    platform::SetMarkerFileForTesting(c.marker ? "NET" : "NESSUNO");
    // While the rebuild runs (its disk check comes after the old table is
    // open), another program puts a folder with a file in it where the new
    // file must go; the old one waits aside.
    fs::create_directory("aside");
    bool blocked = false;
    // The disk-space question comes once the old table is open, so it is where the test blocks the
    // target name during the rebuild.
    platform::SetFreeDiskSpaceForTesting([&](const std::string&) {
      if (!blocked) {
        fs::rename(c.blocked, std::string("aside/") + c.blocked);
        fs::create_directory(c.blocked);
        std::ofstream(std::string(c.blocked) + "/x") << "x";
        blocked = true;
      }
      return std::optional<uint64_t>(uint64_t(1) << 30);
    });
    ui_.Clear();
    EXPECT_FALSE(MODITAB("SCHEDE", FindTable("SCHEDE")->fields));
    platform::SetFreeDiskSpaceForTesting(nullptr);
    ASSERT_TRUE(blocked);
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{c.message});
    // The failed replacement leaves its journal, so a later open can finish it.
    EXPECT_TRUE(fs::exists("SCHEDE.JNL"));
    EXPECT_TRUE(WorkAreas::Get().UsedAreas().empty());

    // Once the folder is gone, the next open finishes the replacement.
    fs::remove_all(c.blocked);
    fs::rename(std::string("aside/") + c.blocked, c.blocked);
    // With the target free again, opening the table makes the journal's moves. The new structure
    // arrives with both records and the memo.
    ScopedTable t("SCHEDE", {}, true, true);
    EXPECT_FALSE(fs::exists("SCHEDE.JNL"));
    EXPECT_GE(t->table().FieldIndex("TELEFONO"), 0);
    t->GoTop();
    EXPECT_EQ(Trim(t->GetText("RAGSOC")), "ROSSI");
    EXPECT_EQ(std::get<std::string>(t->Get("NOTE")), "cliente storico");
    t->Skip();
    EXPECT_EQ(Trim(t->GetText("RAGSOC")), "BIANCHI");
  }
}

// Every file of the folder and its bytes.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> files;
  for (auto& e : fs::directory_iterator("."))
    if (e.is_regular_file()) files[e.path().filename().string()] = Bytes(e.path().string());
  return files;
}

// The kept copies of a table's files, by their original's extension.
std::map<std::string, std::string> KeptOf(const std::string& table) {
  std::map<std::string, std::string> kept;
  for (auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    // For PRODES, substr(6, 4) of a kept name such as PRODES.DBT.<stamp> gives its original
    // extension, .DBT.
    if (name.rfind(table + ".", 0) == 0 && storage::IsKeptName(name)) kept[name.substr(table.size(), 4)] = name;
  }
  return kept;
}

// The names of the files that differ between two snapshots.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : before)
    if (!after.count(name) || after.at(name) != bytes) out.push_back(name);
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) out.push_back(name);
  return out;
}

void SetByte(const std::string& path, std::streamoff at, char value) {
  // Opened for reading and writing, so only the one byte changes and the file keeps its length.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.put(value);
}

TEST_F(CreateDbTest, ARebuildKeepsTheOldFilesAndSaysWhere) {
  Replaced replaced;
  // An old PRODES whose memo field the new structure has no use for: the
  // rebuild drops the field and erases the memo file. Copying over the old
  // files (marker file) must not reach the kept ones.
  for (bool marker : {false, true}) {
    SCOPED_TRACE(marker ? "copying" : "renaming");
    for (auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    std::ofstream("NET") << "";
    platform::SetMarkerFileForTesting(marker ? "NET" : "NESSUNO");
    storage::Table::Create("PRODES.DBF", {{"DESCRIZIO", 'C', 45}, {"CODICE", 'C', 10}, {"MEMO", 'M', 10}})->Close();
    AddRecord("PRODES", {}, {{"DESCRIZIO", "Decreto ingiuntivo"}, {"MEMO", "passi da seguire"}});
    const std::string dbf = Bytes("PRODES.DBF"), dbt = Bytes("PRODES.DBT");
    ui_.Clear();
    // The rebuild drops MEMO and erases PRODES.DBT. Its kept copies, next to the kept table, must
    // hold the old bytes in both the copying and the renaming case.
    ASSERT_TRUE(MODITAB("PRODES", FindTable("PRODES")->fields));
    EXPECT_FALSE(fs::exists("PRODES.DBT"));
    const auto kept = KeptOf("PRODES");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(Bytes(kept.at(".DBF")), dbf);
    EXPECT_EQ(Bytes(kept.at(".DBT")), dbt);
    // The message names both kept files.
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"L'archivio PRODES è stato aggiornato alla nuova struttura.\n"
                                                       "I file precedenti sono conservati come\n" +
                                                       kept.at(".DBF") + " e " + kept.at(".DBT") + "."});
    EXPECT_NE(Bytes("PRODES.DBF"), dbf);
  }
}

TEST_F(CreateDbTest, AStructureDamagedByOneByteIsNotRebuilt) {
  // One damaged byte in a field descriptor reads like an older structure; a
  // rebuild would empty that field, or turn memo texts into block numbers,
  // in every record for good.
  struct Case {
    const char* what;
    const char* table;
    std::streamoff at;  // descriptor (1-based field number) * 32 + byte
    char value;
  } cases[] = {
      {"SCADENZE's PRATICA renamed QRATICA", "SCADENZE", 1 * 32 + 0, 'Q'},
      {"SCADENZE's ORA cut to OR", "SCADENZE", 3 * 32 + 2, '\0'},
      {"a byte no writer puts in a name", "SCADENZE", 4 * 32 + 3, char(0xFF)},
      {"a name beginning with a digit", "SCADENZE", 1 * 32 + 0, '1'},
      {"PRATICHE's NOTE typed N", "PRATICHE", 11 * 32 + 11, 'N'},
      {"PRATICHE's NOTE typed C", "PRATICHE", 11 * 32 + 11, 'C'},
  };
  ASSERT_TRUE(AGGIORNADATABASE());
  // Two procedures with notes, so a wrong rebuild would lose real memo text.
  Add("PRATICHE", "CODICE", {"         1", "         2"});
  {
    ScopedTable t("PRATICHE", {});
    t.Select();
    for (t->GoTop(); !t->Eof(); t->Skip()) {
      DBLOCK(true);
      t->Put("NOTE", "nota della pratica " + Trim(t->GetText("CODICE")));
      DBCOMMIT();
      DBUNLOCK();
    }
  }
  Add("SCADENZE", "PRATICA", {"         1", "         2"});
  fs::create_directory("golden");
  // The golden copy lets each case start from the same healthy folder.
  for (auto& e : fs::directory_iterator("."))
    if (e.is_regular_file()) fs::copy(e.path(), "golden" / e.path().filename());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator("."))
      if (e.is_regular_file()) fs::remove(e.path());
    for (auto& e : fs::directory_iterator("golden")) fs::copy(e.path(), e.path().filename());
    // Damages one byte of the case's table after the golden files are restored.
    SetByte(std::string(c.table) + ".DBF", c.at, c.value);
    const auto before = Snapshot();
    ui_.Clear();
    EXPECT_FALSE(AGGIORNADATABASE()) << "the program does not run on a damaged table";
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"L'archivio " + std::string(c.table) +
                                                       " sembra danneggiato:\nla sua struttura non è stata modificata."});
    // The damaged table and every other file are left exactly as they were.
    EXPECT_EQ(Changed(before, Snapshot()), std::vector<std::string>{}) << "no file was touched";
  }
}

TEST_F(CreateDbTest, AJournalThatNoReplacementWroteIsRefused) {
  // A journal is obeyed by whoever opens its table next: one that a pack or
  // an upgrade of that table cannot have written changes nothing.
  struct Case {
    const char* what;
    const char* journal;
    std::function<void()> also;
  } cases[] = {
      {"erasing the memo file", "D\tSCHEDE.DBT\n", [] {}},
      {"erasing the table file", "D\tSCHEDE.DBF\n", [] {}},
      {"replacing the table by another table", "M\tPRATICHE.DBF\tSCHEDE.DBF\n", [] {}},
      {"replacing another table's memo file", "M\tSCHEDE.PKT\tPRATICHE.DBT\nM\tSCHEDE.PKF\tSCHEDE.DBF\n",
       [] {
         fs::copy("SCHEDE.DBT", "SCHEDE.PKT");
         fs::copy("SCHEDE.DBF", "SCHEDE.PKF");
       }},
      {"a new table cut short", "M\tTEMPDBF_.DBF\tSCHEDE.DBF\n",
       [] {
         fs::copy("SCHEDE.DBF", "TEMPDBF_.DBF");
         fs::resize_file("TEMPDBF_.DBF", fs::file_size("SCHEDE.DBF") - 100);
       }},
      {"dropping the memo file no copy keeps", "M\tTEMPDBF_.DBF\tSCHEDE.DBF\nD\tSCHEDE.DBT\n",
       [] { storage::Table::Create("TEMPDBF_.DBF", FindTable("PRODES")->fields)->Close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    ASSERT_TRUE(AGGIORNADATABASE());
    Add("SCHEDE", "NOTE", {"prima nota", "seconda nota"});
    c.also();
    // Written after also() has made the files the journal names.
    std::ofstream("SCHEDE.JNL", std::ios::binary) << c.journal;
    const auto before = Snapshot();
    ui_.Clear();
    // The start goes on, reports the journal as corrupt and touches nothing, not even the journal.
    EXPECT_TRUE(AGGIORNADATABASE());
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Il file SCHEDE.JNL risulta corrotto."});
    EXPECT_EQ(Changed(before, Snapshot()), std::vector<std::string>{}) << "no file was touched";
  }
}

TEST_F(CreateDbTest, AMemoFileWithoutItsTableIsKeptAside) {
  ASSERT_TRUE(AGGIORNADATABASE());
  AddRecord("PRATICHE", {"PRACLI", "PRACOD"},
            {{"CLIENTE", "ROSSI"}, {"NOTE", "udienza rinviata, sentire il cliente"}});
  const std::string notes = Bytes("PRATICHE.DBT");
  // Leaves PRATICHE.DBT without its table.
  fs::remove("PRATICHE.DBF");
  ui_.Clear();
  ASSERT_TRUE(AGGIORNADATABASE());
  std::vector<std::string> kept;
  for (auto& e : fs::directory_iterator("."))
    if (storage::IsKeptName(e.path().string())) kept.push_back(e.path().filename().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].substr(0, 13), "PRATICHE.DBT.");
  EXPECT_EQ(Bytes(kept[0]), notes) << "the texts are kept as they were";
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Il file PRATICHE.DBT era rimasto senza il suo archivio:\n"
                                                     "è stato conservato come " + kept[0] + "."});
  // The new PRATICHE gets a memo file of its own, 1024 bytes long, while the old texts stay in the
  // kept copy.
  EXPECT_EQ(fs::file_size("PRATICHE.DBT"), 1024u) << "the new table has a memo file of its own";

  // A memo file that never held a text was left by a creator that died
  // between its memo file and its table: nothing to keep, nothing said.
  fs::remove(kept[0]);
  fs::remove("PRATICHE.DBF");
  ui_.Clear();
  // The second time the memo file holds no text, so it is neither kept nor reported.
  ASSERT_TRUE(AGGIORNADATABASE());
  EXPECT_TRUE(ui_.Messages().empty());
  for (auto& e : fs::directory_iterator(".")) EXPECT_FALSE(storage::IsKeptName(e.path().string())) << e.path();
}

TEST_F(CreateDbTest, AFileTheMaintenanceCannotReplaceStopsItBeforeAnyChange) {
  // Directories count as 0, so a blocking directory that stays shows no change.
  auto snapshot = [] {  // name -> hash of the bytes, short to print
    std::map<std::string, size_t> files;
    for (auto& e : fs::directory_iterator("."))
      files[e.path().filename().string()] = e.is_directory() ? 0 : std::hash<std::string>()(Bytes(e.path().string()));
    return files;
  };
  // A folder where the run must erase or write a file: an index file of the
  // first table and of the last, the new copy of a table, a journal.
  for (const char* blocked : {"PRACOD.NTX", "PROPRE.NTX", "SCHEDE.PKT", "SCADENZE.JNL"}) {
    SCOPED_TRACE(blocked);
    for (auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    ASSERT_TRUE(AGGIORNADATABASE());
    AddTwoDeleteOne();
    fs::remove(blocked);
    // A directory with a file in it cannot be erased or written over as a file.
    fs::create_directory(blocked);
    std::ofstream(std::string(blocked) + "/x") << "x";
    const auto before = snapshot();
    ui_.Clear();
    // MANUTENZIONE returns false with one message and changes nothing, whichever of these names is
    // blocked. So it checks them all before the first change.
    EXPECT_FALSE(MANUTENZIONE(false));
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{"Impossibile accedere al file " + std::string(blocked) + "."});
    EXPECT_EQ(snapshot(), before) << "nothing changed, no journal left";
    EXPECT_TRUE(WorkAreas::Get().UsedAreas().empty());
  }
}

}  // namespace
}  // namespace torv::data
