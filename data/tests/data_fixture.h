// A fresh data folder as the current folder, with the scripted Ui installed
// and the work areas closed after each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "data/catalog.h"
#include "data/dbaccess.h"
#include "errors/errorsys.h"
#include "storage/table.h"
#include "util/popmsg.h"
#include "util/runtemp.h"
#include "util/scripted_ui.h"

namespace torv::data::testing {

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("torv-data-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    errors::SetNetErr(false);
  }
  void TearDown() override {
    CLOSEALL();
    POPMSG();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // Creates a catalogue table (no index files).
  static void CreateTable(const std::string& name) {
    const TableDef* def = FindTable(name);
    ASSERT_NE(def, nullptr);
    storage::Table::Create(name + ".DBF", def->fields)->Close();
  }
  // Creates a catalogue table with all its index files, empty.
  static void CreateIndexedTable(const std::string& name) {
    CreateTable(name);
    const TableDef* def = FindTable(name);
    DBOPEN(true, name, "", false);
    for (const TagDef& tag : def->tags) ORDBUILD(tag.name, "", tag.key);
    DBCLOSE();
  }

  ScriptedUi ui_;
  ScopedUi scopedUi_{ui_};
  std::filesystem::path dir_, previous_;
};

}  // namespace torv::data::testing
