// Damaged index files: each kind of damage is a corruption error for that
// file, never a crash or a hang, and nothing is written into it afterwards.
// Then thousands of random mutations through the fuzz entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "storage/coding.h"
#include "storage/error.h"
#include "storage/fuzz/index_fuzz.h"
#include "storage/index.h"
#include "storage/order.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

constexpr uint32_t kKeyLen = 30;
constexpr uint32_t kTagHeader = 1536;

uint32_t Root(const std::vector<uint8_t>& f) { return DecodeLE32(&f[kTagHeader]); }
// Child pointer of entry i of the interior page at off.
uint8_t* ChildPtr(std::vector<uint8_t>& f, uint32_t off, int i) { return &f[off + 12 + i * (kKeyLen + 8) + kKeyLen + 4]; }

TEST(IndexDamage, EachDamageIsACorruptionErrorAndNothingIsWritten) {
  TempDir dir;
  const std::string seed = IndexFuzzSeed(dir.path());
  const std::vector<uint8_t> good(seed.begin(), seed.end());
  ASSERT_EQ(good[Root(good)], 1);  // an interior root
  const uint32_t mid = DecodeBE32(ChildPtr(const_cast<std::vector<uint8_t>&>(good), Root(good), 0));

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const std::vector<Case> cases = {
      {"child pointer past the end of the file", [](auto& f) { EncodeBE32(ChildPtr(f, Root(f), 0), uint32_t(f.size() + 4096)); }},
      {"child pointer into the tag header", [](auto& f) { EncodeBE32(ChildPtr(f, Root(f), 0), kTagHeader + 512); }},
      {"child pointer back to the root", [](auto& f) { EncodeBE32(ChildPtr(f, Root(f), 1), Root(f)); }},
      {"child pointer back to a visited page", [&](auto& f) { EncodeBE32(ChildPtr(f, mid, 1), DecodeBE32(ChildPtr(f, mid, 0))); }},
      {"page pointing at its own parent", [&](auto& f) { EncodeBE32(ChildPtr(f, Root(f), 1), mid); }},
      {"root pointer past the end", [](auto& f) { EncodeLE32(&f[kTagHeader], uint32_t(f.size())); }},
      {"leaf key count too large", [](auto& f) { EncodeLE16(&f[2560 + 2], 300); }},
      {"interior key count too large", [](auto& f) { EncodeLE16(&f[Root(f) + 2], 17); }},
      {"leaf bit width disagreeing with its mask", [](auto& f) { f[2560 + 20] += 1; }},
      {"leaf widths wider than the entry", [](auto& f) { f[2560 + 21] = 8; f[2560 + 18] = 0xFF; f[2560 + 22] = 8; f[2560 + 19] = 0xFF; }},
      {"leaf free space", [](auto& f) { f[2560 + 12] ^= 4; }},
      {"key length differing from the expression", [](auto& f) { EncodeLE16(&f[kTagHeader + 12], 29); }},
      {"expression pool without its NUL", [](auto& f) { std::fill(&f[kTagHeader + 512], &f[kTagHeader + 1024], 'A'); }},
      {"tag directory pointing outside", [](auto& f) { EncodeLE32(&f[0], 1 << 30); }},
      {"file cut short", [](auto& f) { f.resize(f.size() - 512); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    WriteAll(dir / "FZ.NTX", bad);
    auto t = Table::Open(dir / "FZ.DBF", ShareMode::kShared, false);
    int corrupt = 0;
    auto attempt = [&](const std::function<void()>& f) {
      try {
        f();
      } catch (const StorageError& e) {
        EXPECT_EQ(e.info().genCode, kGenCorruption) << e.what();
        ++corrupt;
      }
    };
    std::unique_ptr<Index> ix;
    attempt([&] { ix = Index::Open(dir / "FZ.NTX", *t); });
    if (ix) {
      attempt([&] { ix->Walk([](const char*, uint32_t) {}); });
      attempt([&] { Order(*ix).GoBottom(); });
      attempt([&] { ix->KeyCount(); });
      // A record change reaches the index, which must refuse to write.
      ASSERT_TRUE(t->LockRecord(3));
      t->Go(3);
      t->PutText(0, "changed");
      attempt([&] { t->Flush(); });
      attempt([&] { ix->Insert(std::string(kKeyLen, 'a'), 1); });
    }
    EXPECT_GT(corrupt, 0);
    ix.reset();
    t.reset();
    EXPECT_EQ(ReadAll(dir / "FZ.NTX"), bad) << "the damaged file was written";
  }
}

// An index kept from before a pack holds keys of records the table no
// longer has: every move that lands on one is a corruption error of the
// index, never the blank record past the end taken for a row.
TEST(IndexDamage, KeysPastTheEndOfTheTableAreCorruption) {
  TempDir dir;
  {
    auto t = Table::Create(dir / "P.DBF", {{"NAME", 'C', 10}});
    for (const char* name : {"d", "a", "c", "b", "e"}) {
      t->Append();
      t->PutText(0, name);
    }
    t->Go(1);
    t->Delete();
    t->Go(3);
    t->Delete();
    t->Flush();
    Index::Create(dir / "P.NTX", *t, "", "name", "");
    t->Pack();  // a, b, e are records 1-3 now; the index keeps b at 4, e at 5
  }
  struct Case {
    const char* what;
    std::function<void(Order&)> move;
  };
  const std::vector<Case> cases = {
      {"walk from the top", [](Order& o) { for (o.GoTop(); !o.Eof(); o.Skip(1)) {} }},
      {"bottom", [](Order& o) { o.GoBottom(); }},
      {"skip from a record by number", [](Order& o) { o.GoTo(3); o.Skip(1); }},
      {"seek", [](Order& o) { o.Seek("b", false); }},
      {"key number", [](Order& o) { o.GoToKeyNo(2); }},
  };
  for (ShareMode share : {ShareMode::kExclusive, ShareMode::kShared}) {
    auto t = Table::Open(dir / "P.DBF", share, false);
    auto ix = Index::Open(dir / "P.NTX", *t);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Order o(*ix);
      try {
        c.move(o);
        ADD_FAILURE() << "no error; current record " << o.Recno();
      } catch (const StorageError& e) {
        EXPECT_EQ(e.info().genCode, kGenCorruption);
        EXPECT_EQ(e.info().fileName, dir / "P.NTX");
        EXPECT_TRUE(o.Eof());
      }
    }
    // A key of a record within the table is taken as before.
    Order o(*ix);
    EXPECT_TRUE(o.Seek("c", false));
    EXPECT_EQ(o.Recno(), 3u);
  }
}

TEST(IndexDamage, RandomMutationsNeverCrashOrHang) {
  TempDir dir;
  const std::string seed = IndexFuzzSeed(dir.path());
  std::mt19937 rng(99);
  for (int i = 0; i < 3000; ++i) {
    std::string f = seed;
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // Mostly the headers, the first leaves and the root's neighbourhood.
      const size_t at = rng() % 2 ? rng() % 4096 : rng() % f.size();
      switch (rng() % 4) {
        case 0: f[at] = char(rng()); break;
        case 1: f[at] ^= char(1 << (rng() % 8)); break;
        case 2: f[at] = char(rng() % 2 ? 0xFF : 0x00); break;
        case 3: f.resize(std::max<size_t>(at, 1)); break;
      }
    }
    FuzzIndexInput(dir.path(), reinterpret_cast<const uint8_t*>(f.data()), f.size());
  }
}

// The committed seeds (made by torvdb over the same table) replay cleanly,
// and the first is still the index of the fuzz table, so the fuzzer starts
// from a valid file.
TEST(IndexDamage, TheSeedCorpusReplays) {
  TempDir dir;
  const std::string seed = IndexFuzzSeed(dir.path());
  const std::string corpus = TORV_SOURCE_DIR "/storage/fuzz/corpus-index";
  const std::vector<uint8_t> fz = ReadAll(corpus + "/torvdb-fz");
  EXPECT_EQ(std::string(fz.begin(), fz.end()), seed);
  for (auto& e : std::filesystem::directory_iterator(corpus)) {
    const std::vector<uint8_t> f = ReadAll(e.path().string());
    FuzzIndexInput(dir.path(), f.data(), f.size());
  }
}

}  // namespace
}  // namespace torv::storage
