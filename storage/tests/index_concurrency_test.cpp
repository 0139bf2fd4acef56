// Several processes change key fields of one shared table at once. Each
// one keeps reading its orders meanwhile and checks what it sees; at the end
// both indexes equal a fresh build.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>

#include "storage/index.h"
#include "storage/index_verify.h"
#include "storage/order.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::TempDir;

constexpr uint32_t kRecords = 400;
const char* const kTags[] = {"BYNAME", "BYCODE"};

// One reader's pass over an order: keys strictly ascending, each record at
// most once, key numbers 1..n in walk order, n equal to the key count.
bool OrderLooksRight(Index& ix) {
  Index::ReadLock lock(ix);
  Order o(ix);
  std::set<uint32_t> seen;
  std::string prev;
  uint32_t prevRec = 0;
  uint64_t n = 0;
  for (o.GoTop(); !o.Eof(); o.Skip(1)) {
    ++n;
    if (n > 1 && std::make_pair(o.Key(), o.Recno()) <= std::make_pair(prev, prevRec)) return false;
    if (!seen.insert(o.Recno()).second) return false;
    if (n % 37 == 0 && o.KeyNo() != n) return false;
    prev = o.Key();
    prevRec = o.Recno();
  }
  return n == o.KeyCount() && n == kRecords;
}

// A writer: random key changes under record locks, with reads in between.
int Worker(const std::string& dir, unsigned seed) {
  try {
    auto t = Table::Open(dir + "/T.DBF", ShareMode::kShared, false);
    auto a = Index::Open(dir + "/BYNAME.NTX", *t);
    auto b = Index::Open(dir + "/BYCODE.NTX", *t);
    std::mt19937 rng(seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 600; ++i) {
      const uint32_t recno = 1 + rng() % kRecords;
      while (!t->LockRecord(recno)) {
        if (std::chrono::steady_clock::now() > deadline) return 3;
        SleepBriefly();
      }
      t->Go(recno);
      t->PutText(0, std::string(rng() % 30, 'k') + char('A' + rng() % 26));
      if (rng() % 2) t->PutText(1, std::to_string(rng() % 50));
      t->Flush();
      t->UnlockAll();
      if (i % 5 == 0 && (!OrderLooksRight(*a) || !OrderLooksRight(*b))) return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "worker: %s\n", e.what());
    return 2;
  }
}

TEST(IndexConcurrency, ProcessesChangingKeysLeaveEveryIndexEqualToAFreshBuild) {
  TempDir dir;
  {
    auto t = Table::Create(dir / "T.DBF", {{"NAME", 'C', 40}, {"CODE", 'C', 4}});
    for (uint32_t i = 0; i < kRecords; ++i) {
      t->Append();
      t->PutText(0, "n" + std::to_string(i % 17));
      t->PutText(1, std::to_string(i % 5));
      t->Flush();
    }
    Index::Create(dir / "BYNAME.NTX", *t, "", "UPPER( name ) + code", "!DELETED()");
    Index::Create(dir / "BYCODE.NTX", *t, "", "code + name", "!DELETED()");
  }
  std::vector<pid_t> kids;
  for (unsigned k = 0; k < 4; ++k) {
    pid_t pid = fork();
    if (pid == 0) _exit(Worker(dir.path(), 100 + k));
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
  }
  auto t = Table::Open(dir / "T.DBF", ShareMode::kShared, true);
  for (const char* tag : kTags) {
    auto ix = Index::Open(dir / (std::string(tag) + ".NTX"), *t);
    EXPECT_EQ(VerifyIndex(*ix), std::vector<std::string>{}) << tag;
    EXPECT_TRUE(OrderLooksRight(*ix)) << tag;
  }
}

}  // namespace
}  // namespace torv::storage
