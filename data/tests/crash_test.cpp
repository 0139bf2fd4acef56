// A workstation killed at any moment of an upgrade or a maintenance: at the
// next start every table opens, no live record is lost, what the upgrade
// drops is whole in the table or in its kept copy, and every index equals a
// fresh build.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "data/createdb.h"
#include "data/tests/data_fixture.h"
#include "storage/index_verify.h"
#include "storage/keep.h"
#include "util/runtemp.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace torv::data {
namespace {

using testing::DataFolderTest;
using Records = std::map<std::string, std::string>;  // identifier -> notes

class CrashTest : public DataFolderTest {
 protected:
  // A folder of old tables with every index file, built: SCHEDE without
  // TELEFONO (so the start upgrades it) and PRATICHE, both with notes and
  // some deleted records, the other tables empty. Since nothing is missing,
  // a run cut short after renumbering records is re-indexed at the next
  // start only if it left an index file missing.
  void MakeGolden() {
    fs::create_directory("golden");
    auto schede = FindTable("SCHEDE")->fields;
    schede.erase(schede.begin() + 12);
    // A field the new structure has no use for, and an old PRODES whose
    // memo file goes with the upgrade: both live on only in the kept copy.
    schede.push_back({"FAX", 'C', 20});
    Fill("golden/SCHEDE.DBF", schede, "RAGSOC", &schede_);
    {
      auto t = storage::Table::Create("golden/PRODES.DBF", {{"DESCRIZIO", 'C', 45}, {"CODICE", 'C', 10}, {"MEMO", 'M', 10}});
      for (int i = 0; i < 200; ++i) {
        t->Append();
        const std::string id = "PROCEDURA " + std::to_string(i);
        t->PutText(0, id);
        t->PutMemo(2, "passi " + std::string(size_t(i % 90), 'p'));
        oldProdes_[id] = "passi " + std::string(size_t(i % 90), 'p');
      }
      t->Close();
    }
    Fill("golden/PRATICHE.DBF", FindTable("PRATICHE")->fields, "CLIENTE", &pratiche_);
    for (const TableDef& def : Catalogue()) {
      const std::string table = "golden/" + def.name;
      if (!fs::exists(table + ".DBF")) storage::Table::Create(table + ".DBF", def.fields)->Close();
      DBOPEN(true, table, "", false);
      for (const TagDef& tag : def.tags) ORDBUILD("golden/" + tag.name, "", tag.key);
      DBCLOSE();
    }
  }
  static void Fill(const std::string& path, const std::vector<storage::FieldDef>& fields,
                   const std::string& keyField, Records* live) {
    auto t = storage::Table::Create(path, fields);
    const int key = t->FieldIndex(keyField), note = t->FieldIndex("NOTE"), fax = t->FieldIndex("FAX");
    for (int i = 0; i < 600; ++i) {
      t->Append();
      const std::string id = "PARTE " + std::to_string(i);
      t->PutText(key, id);
      if (fax >= 0) t->PutText(fax, "FAX " + std::to_string(i));
      const std::string text = "nota " + std::string(size_t(i % 150), 'x');
      t->PutMemo(note, text);
      if (i % 7 == 0) t->Delete();
      else (*live)[id] = text;
    }
    t->Close();
  }
  static void CopyGolden() {
    for (auto& e : fs::directory_iterator("."))
      if (e.path().filename() != "golden") fs::remove_all(e.path());
    for (auto& e : fs::directory_iterator("golden")) fs::copy(e.path(), e.path().filename());
  }
  // Start-up as the program does it: clean-up, then the table check.
  bool Start() {
    CleanupLeftovers(".", "golden");
    return AGGIORNADATABASE();
  }
  static Records Live(const std::string& table, const std::string& keyField) {
    Records out;
    ScopedTable t(table, {}, true, true);
    for (t->GoTop(); !t->Eof(); t->Skip())
      out[Trim(t->GetText(keyField))] = std::get<std::string>(t->Get("NOTE"));
    return out;
  }
  void ExpectIntact(const std::string& when) {
    EXPECT_EQ(Live("SCHEDE", "RAGSOC"), schede_) << when;
    EXPECT_EQ(Live("PRATICHE", "CLIENTE"), pratiche_) << when;
    // Every index equals a fresh build. Opened by the engine itself, so that
    // a damaged or missing file is reported with the round, not thrown.
    for (const TableDef& def : Catalogue())
      for (const TagDef& tag : def.tags) {
        std::vector<std::string> problems;
        try {
          auto table = storage::Table::Open(def.name + ".DBF", storage::ShareMode::kShared, true);
          auto index = storage::Index::Open(tag.name + ".NTX", *table);
          problems = storage::VerifyIndex(*index);
        } catch (const storage::StorageError& e) {
          problems.push_back(e.what());
        }
        EXPECT_EQ(problems, std::vector<std::string>{}) << when << " " << tag.name;
      }
  }

  // What the upgrade drops is in the table or in a kept copy of it (NAME.DBF.
  // yyyymmdd-hhmmss beside NAME.DBT with the same stamp), whole.
  static bool KeptSomewhere(const std::string& table, const std::string& keyField, const std::string& field,
                            const Records& want) {
    std::vector<std::pair<std::string, std::string>> candidates{{table + ".DBF", table + ".DBT"}};
    for (auto& e : fs::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      if (name.rfind(table + ".DBF.", 0) == 0 && storage::IsKeptName(name))
        candidates.push_back({name, table + ".DBT." + name.substr(table.size() + 5)});
    }
    for (const auto& [dbf, dbt] : candidates) {
      fs::remove_all("kept");
      fs::create_directory("kept");
      std::error_code ec;
      fs::copy(dbf, "kept/OLD.DBF", ec);
      fs::copy(dbt, "kept/OLD.DBT", ec);
      try {
        auto t = storage::Table::Open("kept/OLD.DBF", storage::ShareMode::kShared, true);
        const int key = t->FieldIndex(keyField), value = t->FieldIndex(field);
        if (key < 0 || value < 0) continue;
        Records got;
        for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
          t->Go(r);
          if (t->Deleted()) continue;
          got[Trim(t->GetText(key))] =
              t->fields()[size_t(value)].type == 'M' ? t->GetMemo(value) : Trim(t->GetText(value));
        }
        if (got == want) return true;
      } catch (const storage::StorageError&) {
        // Not this one.
      }
    }
    return false;
  }
  void ExpectKept(const std::string& when) {
    Records faxes;
    for (const auto& [id, note] : schede_) faxes[id] = "FAX " + id.substr(6);
    EXPECT_TRUE(KeptSomewhere("SCHEDE", "RAGSOC", "FAX", faxes)) << when;
    EXPECT_TRUE(KeptSomewhere("PRODES", "DESCRIZIO", "MEMO", oldProdes_)) << when;
    fs::remove_all("kept");
  }

  Records schede_, pratiche_, oldProdes_;
};

TEST_F(CrashTest, KilledDuringUpgradeOrMaintenanceLosesNothing) {
  MakeGolden();
  CopyGolden();
  ASSERT_TRUE(Start());
  ExpectIntact("an uninterrupted start");
  ExpectKept("an uninterrupted start");
  CLOSEALL();

  // How long a start takes in a child, so that the kills land inside it.
  auto startInChild = [] {
    pid_t child = fork();
    if (child == 0) {
      ScriptedUi ui;
      ScopedUi scoped(ui);
      AGGIORNADATABASE();
      _exit(0);
    }
    return child;
  };
  long span = 0;
  for (int i = 0; i < 3; ++i) {
    CopyGolden();
    const auto t0 = std::chrono::steady_clock::now();
    waitpid(startInChild(), nullptr, 0);
    const long us = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    span = i == 0 ? us : std::min(span, us);
  }

  std::mt19937 rng(12345);
  // Until 15 runs were really cut short; a run that finished before its
  // kill (a loaded machine) makes the next delays shorter.
  int interrupted = 0;
  for (int round = 0; round < 80 && interrupted < 15; ++round) {
    CopyGolden();
    const long delay = long(rng() % uint32_t(std::max<long>(1, span)));
    pid_t child = startInChild();
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++interrupted;
    else span = span * 3 / 4;
    const std::string when = "killed after " + std::to_string(delay) + " us";
    ASSERT_TRUE(Start()) << when;
    ExpectIntact(when);
    ExpectKept(when);
    CLOSEALL();
    if (HasFailure()) break;
  }
  EXPECT_EQ(interrupted, 15) << "runs really cut short";
}

}  // namespace
}  // namespace torv::data
