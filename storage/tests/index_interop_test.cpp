// Index files written by the engine (bulk built, then changed enough to
// split, merge and re-root pages) read back by cdx_reader.py, an independent
// reader written from the byte layout alone. It must list the same keys in
// the same order with the same record numbers.
#include <gtest/gtest.h>

#include <random>

#include "storage/index.h"
#include "storage/tests/run_python.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::TempDir;

// "recno<TAB>key without trailing blanks" per key, in index order.
std::string Expected(Index& ix) {
  std::string out;
  ix.Walk([&](const char* k, uint32_t r) {
    std::string key(k, ix.keyLength());
    key.erase(key.find_last_not_of(' ') + 1);
    out += std::to_string(r) + "\t" + key + "\n";
  });
  return out;
}

class IndexInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HavePython()) GTEST_SKIP() << "no python3 to run cdx_reader.py";
    auto t = Table::Create(dir_ / "PRATICHE.DBF", {{"CODICE", 'C', 10}, {"CLIENTE", 'C', 35}, {"APERTA_IL", 'D', 8}});
    std::mt19937 rng(5);
    for (int i = 1; i <= 3000; ++i) {
      t->Append();
      t->PutText(0, std::string(10 - std::to_string(i).size(), ' ') + std::to_string(i));
      t->PutText(1, std::string("Rossi Bianchi Verdi").substr(rng() % 12, 1 + rng() % 7) + " " + char('a' + rng() % 26));
      t->PutDate(2, rng() % 5 ? "2024" + std::to_string(10 + rng() % 3) + std::to_string(10 + rng() % 18) : "");
      t->Flush();
    }
    Index::Create(dir_ / "PRACLI.NTX", *t, "", "UPPER( cliente ) + DTOS( aperta_il )", "!DELETED()");
    Index::Create(dir_ / "PRACOD.NTX", *t, "", "codice", "!DELETED()");
    {
      // Changes after the build: leaves split, empty, and move.
      auto a = Index::Open(dir_ / "PRACLI.NTX", *t);
      auto b = Index::Open(dir_ / "PRACOD.NTX", *t);
      for (int i = 0; i < 1500; ++i) {
        t->Go(1 + rng() % 3000);
        if (rng() % 3 == 0) t->Delete(); else t->Recall();
        t->PutText(1, std::string(rng() % 20, 'Z') + char('a' + rng() % 26));
        t->Flush();
      }
    }
    table_ = std::move(t);
  }
  TempDir dir_;
  std::unique_ptr<Table> table_;
};

TEST_F(IndexInterop, PythonReaderFromTheByteLayoutReadsTheSameKeys) {
  for (const char* tag : {"PRACLI", "PRACOD"}) {
    auto ix = Index::Open(dir_ / (std::string(tag) + ".NTX"), *table_);
    int status = -1;
    const std::string got = testing::RunPython("cdx_reader.py", ix->path(), &status);
    ASSERT_EQ(status, 0) << got;
    EXPECT_EQ(got, "tag " + std::string(tag) + "\nkey " + ix->keyText() + "\nfor !DELETED()\n" + Expected(*ix)) << tag;
  }
}

}  // namespace
}  // namespace torv::storage
