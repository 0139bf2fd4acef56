// Thousands of random appends, key changes, deletions and recalls on a table
// with two tags, each followed by a comparison of every order, key number
// and key count (with and without scopes) against a sorted in-memory model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "storage/index.h"
#include "storage/order.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::TempDir;

struct Row {
  std::string name, code, date;
  bool deleted = false;
};

std::string Pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// NAME is wide so the tree of the first tag grows several levels deep with a
// few hundred records (4 entries per interior page); both tags get many
// duplicate keys, told apart by record number.
constexpr size_t kNameLen = 96;
using Entries = std::vector<std::pair<std::string, uint32_t>>;

Entries Model(const std::vector<Row>& rows, int tag) {
  Entries e;
  for (uint32_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    if (r.deleted) continue;
    e.push_back({tag == 0 ? Upper(r.name) + r.code : r.date + r.code, i + 1});
  }
  std::sort(e.begin(), e.end());
  return e;
}

// A walk holds the read lock throughout, as a repaint of a browse does.
Entries WalkOrder(Order& o, bool backwards) {
  Index::ReadLock lock(o.index());
  Entries e;
  if (backwards) {
    for (o.GoBottom(); !o.Eof(); ) {
      e.push_back({o.Key(), o.Recno()});
      if (o.Skip(-1) == 0) break;
    }
    std::reverse(e.begin(), e.end());
  } else {
    for (o.GoTop(); !o.Eof(); o.Skip(1)) e.push_back({o.Key(), o.Recno()});
  }
  return e;
}

// Entries of the model inside a prefix scope.
Entries Scoped(const Entries& all, const std::string& top, const std::string& bottom) {
  Entries e;
  for (const auto& x : all)
    if (x.first.compare(0, top.size(), top) >= 0 && x.first.compare(0, bottom.size(), bottom) <= 0)
      e.push_back(x);
  return e;
}

void CheckOrder(Order& o, const Entries& want, std::mt19937& rng, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(o.KeyCount(), want.size());
  ASSERT_EQ(WalkOrder(o, false), want);
  ASSERT_EQ(WalkOrder(o, true), want);
  for (int k = 0; k < 4 && !want.empty(); ++k) {
    const uint64_t n = 1 + rng() % want.size();
    ASSERT_TRUE(o.GoToKeyNo(n));
    ASSERT_EQ(std::make_pair(o.Key(), o.Recno()), want[n - 1]);
    ASSERT_EQ(o.KeyNo(), n);
    // A skip from there lands where the model says.
    const int64_t step = int64_t(rng() % 7) - 3;
    const int64_t moved = o.Skip(step);
    const int64_t target = std::clamp<int64_t>(int64_t(n) + step, 1, int64_t(want.size()) + 1);
    if (target == int64_t(want.size()) + 1) {
      ASSERT_TRUE(o.Eof());
      ASSERT_EQ(o.KeyNo(), 0u);
    } else {
      ASSERT_EQ(moved, target - int64_t(n));
      ASSERT_EQ(o.Recno(), want[target - 1].second);
      ASSERT_EQ(o.KeyNo(), uint64_t(target));
    }
  }
  ASSERT_FALSE(o.GoToKeyNo(want.size() + 1));
  ASSERT_TRUE(o.Eof());
}

void CheckSeek(Order& o, const Entries& want, const std::string& prefix) {
  auto it = std::lower_bound(want.begin(), want.end(), std::make_pair(prefix, uint32_t(0)));
  const bool found = it != want.end() && it->first.compare(0, prefix.size(), prefix) == 0;
  ASSERT_EQ(o.Seek(prefix, false), found) << prefix;
  if (found) ASSERT_EQ(o.Recno(), it->second);
  else ASSERT_TRUE(o.Eof());
  o.Seek(prefix, true);
  if (it == want.end()) ASSERT_TRUE(o.Eof()) << prefix;
  else ASSERT_EQ(o.Recno(), it->second) << prefix;
}

class IndexModel : public ::testing::TestWithParam<ShareMode> {};

TEST_P(IndexModel, EveryOrderMatchesTheModelAfterEveryChange) {
  TempDir dir;
  const std::string path = dir / "T.DBF";
  Table::Create(path, {{"NAME", 'C', kNameLen}, {"CODE", 'C', 4}, {"DATA", 'D', 8}})->Close();
  auto t = Table::Open(path, GetParam(), false);
  Index::Create(dir / "BYNAME.NTX", *t, "", "UPPER( name ) + code", "!DELETED()");
  Index::Create(dir / "BYDATE.NTX", *t, "", "DTOS( data ) + code", "!DELETED()");
  auto byName = Index::Open(dir / "BYNAME.NTX", *t);
  auto byDate = Index::Open(dir / "BYDATE.NTX", *t);
  Order orders[2] = {Order(*byName), Order(*byDate)};

  std::mt19937 rng(20240517);
  auto letter = [&] { return "abAB c"[rng() % 6]; };
  auto randomRow = [&] {
    Row r;
    // Long shared prefixes, blanks inside and at the end.
    r.name = Pad(std::string(rng() % 40, 'x') + letter() + letter(), kNameLen);
    r.code = Pad(std::string(1, letter()), 4);
    r.date = rng() % 8 == 0 ? std::string(8, ' ') : "2024051" + std::to_string(rng() % 3);
    return r;
  };
  auto store = [&](uint32_t recno, const Row& r) {
    t->Go(recno);
    if (GetParam() == ShareMode::kShared) {
      ASSERT_TRUE(t->LockRecord(recno));
    }
    t->PutText(0, r.name);
    t->PutText(1, r.code);
    t->PutDate(2, r.date);
    if (r.deleted) t->Delete(); else t->Recall();
    t->Flush();
    t->UnlockAll();
  };

  std::vector<Row> rows;
  for (int step = 0; step < 2500; ++step) {
    const int action = rows.size() < 20 ? 0 : int(rng() % 10);
    if (action < 4) {
      rows.push_back(randomRow());
      t->Append();
      store(uint32_t(rows.size()), rows.back());
    } else {
      const uint32_t recno = 1 + rng() % rows.size();
      Row& r = rows[recno - 1];
      if (action < 7) {
        const Row n = randomRow();
        if (rng() % 2) r.name = n.name; else r.date = n.date;
        if (rng() % 3 == 0) r.code = n.code;
      } else {
        r.deleted = action < 9;
      }
      store(recno, r);
    }

    for (int tag = 0; tag < 2; ++tag) {
      Order& o = orders[tag];
      const Entries all = Model(rows, tag);
      o.ClearScope();
      ASSERT_NO_FATAL_FAILURE(CheckOrder(o, all, rng, tag ? "date, unscoped" : "name, unscoped"));
      // A scope from one random prefix to another (often empty or inverted).
      if (step % 5 == 0 && !all.empty()) {
        std::string a = all[rng() % all.size()].first.substr(0, 1 + rng() % 9);
        std::string b = all[rng() % all.size()].first.substr(0, 1 + rng() % 9);
        if (rng() % 4) { if (b < a) std::swap(a, b); }
        o.SetScope(a, b);
        ASSERT_NO_FATAL_FAILURE(CheckOrder(o, Scoped(all, a, b), rng, "scoped"));
        o.ClearScope();
        ASSERT_NO_FATAL_FAILURE(CheckSeek(o, all, a));
        ASSERT_NO_FATAL_FAILURE(CheckSeek(o, all, b + "~"));
      }
    }
  }

  // What was maintained equals a fresh build.
  for (auto* ix : {byName.get(), byDate.get()}) {
    EXPECT_EQ(ix->CheckLinks(), std::vector<std::string>{});
    Entries kept;
    ix->Walk([&](const char* k, uint32_t r) { kept.push_back({std::string(k, ix->keyLength()), r}); });
    Index::Create(dir / "FRESH.NTX", *t, "", ix->keyText(), ix->forText());
    auto fresh = Index::Open(dir / "FRESH.NTX", *t);
    Entries built;
    fresh->Walk([&](const char* k, uint32_t r) { built.push_back({std::string(k, fresh->keyLength()), r}); });
    EXPECT_EQ(kept, built);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, IndexModel, ::testing::Values(ShareMode::kExclusive, ShareMode::kShared),
                         [](const auto& info) { return info.param == ShareMode::kShared ? "Shared" : "Exclusive"; });

TEST(Order, StaysOnAChangedRecordAndPassesOverADeletedOne) {
  TempDir dir;
  const std::string path = dir / "T.DBF";
  auto t = Table::Create(path, {{"NAME", 'C', 6}});
  for (const char* n : {"ANNA", "BRUNO", "CARLA", "DANTE"}) {
    t->Append();
    t->PutText(0, n);
    t->Flush();
  }
  Index::Create(dir / "N.NTX", *t, "", "name", "!DELETED()");
  auto ix = Index::Open(dir / "N.NTX", *t);
  Order o(*ix);
  ASSERT_TRUE(o.Seek("BRUNO", false));
  EXPECT_EQ(o.KeyNo(), 2u);
  t->Go(2);
  t->PutText(0, "ZENO");
  t->Flush();
  EXPECT_EQ(o.Recno(), 2u);
  EXPECT_EQ(o.KeyNo(), 4u);  // same record, new place
  EXPECT_EQ(o.Skip(1), 0);
  EXPECT_TRUE(o.Eof());
  o.GoTop();
  t->Go(1);
  t->Delete();
  t->Flush();
  EXPECT_EQ(o.KeyNo(), 0u);  // the current record has no key now
  EXPECT_EQ(o.Skip(1), 1);
  EXPECT_EQ(o.Recno(), 3u);  // CARLA followed ANNA
  EXPECT_EQ(o.KeyCount(), 3u);
  EXPECT_EQ(o.Skip(-5), 0);
  EXPECT_TRUE(o.Bof());
  EXPECT_EQ(o.Recno(), 3u);
}

}  // namespace
}  // namespace torv::storage
