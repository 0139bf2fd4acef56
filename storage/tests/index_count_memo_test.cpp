// Subtree counts kept from one open of an index file to the next must
// never outlive the state of the file they were counted in: whoever changed
// the file in between, and however, the next open counts what is there.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "storage/index.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::TempDir;

constexpr int kFirst = 3000;

// The number of entries found by walking them all, which needs no count.
uint64_t Walked(Index& ix) {
  uint64_t n = 0;
  ix.Walk([&](const char*, uint32_t) { ++n; });
  return n;
}

void Append(Table& t, int from, int n) {
  for (int i = from; i < from + n; ++i) {
    t.Append();
    char name[48];
    std::snprintf(name, sizeof name, "NOME %08d DI UNA PARTE", (i * 7919) % 100000);
    t.PutText(0, name);
  }
  t.Flush();
}

// Runs `body` in a process of its own.
void InChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(IndexCountMemo, ANewOpenCountsWhatTheFileHoldsWhoeverChangedIt) {
  struct Case {
    const char* what;
    // Changes the table and its index after it was counted and closed.
    std::function<void(const std::string& table, const std::string& index)> change;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}},
      {"another open of this process",
       [](const std::string& table, const std::string& index) {
         auto t = Table::Open(table, ShareMode::kShared, false);
         auto ix = Index::Open(index, *t);
         ix->KeyCount();
         Append(*t, kFirst, 500);
       }},
      {"an exclusive open of this process",
       [](const std::string& table, const std::string& index) {
         auto t = Table::Open(table, ShareMode::kExclusive, false);
         auto ix = Index::Open(index, *t);
         Append(*t, kFirst, 400);
       }},
      {"another workstation",
       [](const std::string& table, const std::string& index) {
         InChild([&] {
           auto t = Table::Open(table, ShareMode::kShared, false);
           auto ix = Index::Open(index, *t);
           Append(*t, kFirst, 300);
         });
       }},
      {"an exclusive workstation that died before closing",
       [](const std::string& table, const std::string& index) {
         InChild([&] {
           auto t = Table::Open(table, ShareMode::kExclusive, false);
           auto ix = Index::Open(index, *t);
           Append(*t, kFirst, 200);
           _exit(0);  // as a crash would: the counter advances at close
         });
       }},
      {"a rebuild under the same name",
       [](const std::string& table, const std::string& index) {
         auto t = Table::Open(table, ShareMode::kExclusive, false);
         Append(*t, kFirst, 100);
         Index::Create(index, *t, "", "NAME", "!DELETED()");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string table = dir / "T.DBF", index = dir / "NAME.NTX";
    {
      auto t = Table::Create(table, {{"NAME", 'C', 40}});
      Append(*t, 0, kFirst);
      Index::Create(index, *t, "", "NAME", "!DELETED()");
    }
    {
      auto t = Table::Open(table, ShareMode::kShared, false);
      auto ix = Index::Open(index, *t);
      ASSERT_EQ(ix->KeyCount(), uint64_t(kFirst));
    }
    c.change(table, index);
    auto t = Table::Open(table, ShareMode::kShared, false);
    auto ix = Index::Open(index, *t);
    const uint64_t n = Walked(*ix);
    EXPECT_EQ(ix->KeyCount(), n);
    // Key numbers agree with the entries wherever they are taken.
    for (uint64_t k : {uint64_t(0), n / 3, n / 2, n - 1}) {
      IndexCursor cursor;
      ASSERT_TRUE(ix->SeekRank(k, &cursor));
      std::string key;
      uint32_t recno = 0;
      ix->Entry(cursor, &key, &recno);
      EXPECT_EQ(ix->Rank(key.data(), key.size(), recno), k);
    }
  }
}

}  // namespace
}  // namespace torv::storage
