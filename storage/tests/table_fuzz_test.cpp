// Replays the committed fuzz corpus and a few thousand seeded mutations of
// valid tables through the fuzz entry; the sanitizer build makes any memory
// fault or undefined behaviour a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "storage/fuzz/table_fuzz.h"
#include "storage/table.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::ReadAll;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

// Lays out one fuzz input: the dbf's length as two bytes, low byte first (a 300-byte dbf gives
// 0x2C, 0x01), then the dbf bytes, then the dbt bytes.
Bytes Pack(const Bytes& dbf, const Bytes& dbt) {
  Bytes in = {uint8_t(dbf.size()), uint8_t(dbf.size() >> 8)};
  in.insert(in.end(), dbf.begin(), dbf.end());
  in.insert(in.end(), dbt.begin(), dbt.end());
  return in;
}

// One table is built here, with five field types, three records and record 2 deleted; every file
// of the corpus folder, when the folder exists, is added as it stands, without going through Pack.
std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  TempDir dir;
  auto t = Table::Create(dir / "S.DBF", {{"NOME", 'C', 12}, {"IMPORTO", 'N', 9, 2}, {"DATA", 'D', 8},
                                          {"OK", 'L', 1}, {"NOTE", 'M', 10}});
  for (int i = 0; i < 3; ++i) {
    t->Append();
    t->PutText(0, "nome" + std::to_string(i));
    t->PutNumber(1, i * 10.5);
    t->PutDate(2, "20240517");
    t->PutLogical(3, i % 2);
    t->PutMemo(4, std::string(30 + 60 * i, char('a' + i)));
  }
  t->Go(2);
  t->Delete();
  t->Close();
  seeds.push_back(Pack(ReadAll(dir / "S.DBF"), ReadAll(dir / "S.DBT")));
  const char* corpus = TORV_SOURCE_DIR "/storage/fuzz/corpus";
  if (std::filesystem::is_directory(corpus))
    for (auto& e : std::filesystem::directory_iterator(corpus)) seeds.push_back(ReadAll(e.path().string()));
  return seeds;
}

// Makes one to four random edits; the loop stops early once a truncation has emptied the input.
void Mutate(Bytes& b, std::mt19937& rng) {
  static const uint8_t kInteresting[] = {0x00, 0xFF, 0x0D, 0x1A, 0x20, 0x2A, 0x7F, 0x80, '9', 'M', 'N', 'C'};
  int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && !b.empty(); ++e) {
    size_t at = rng() % b.size();
    switch (rng() % 5) {
      case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
      case 1: b[at] = kInteresting[rng() % sizeof kInteresting]; break;
      // Truncates at the chosen position; a position of 0 leaves nothing.
      case 2: b.resize(at); break;
      case 3: b.insert(b.begin() + at, uint8_t(rng())); break;
      // Header fields and memo pointers live in the first bytes of each part.
      case 4: b[rng() % std::min<size_t>(b.size(), 160)] = uint8_t(rng()); break;
    }
  }
}

TEST(TableFuzz, ReplayCorpusAndMutations) {
  TempDir dir;
  std::vector<Bytes> seeds = Seeds();
  ASSERT_FALSE(seeds.empty());
  // Each seed is replayed once unchanged before any mutation.
  for (const Bytes& s : seeds) FuzzTableInput(dir.path(), s.data(), s.size());
  // A fixed seed makes the 3000 mutations the same on every run, so a failure reproduces.
  std::mt19937 rng(20240517);
  for (int i = 0; i < 3000; ++i) {
    // Seeds are taken in turn, each time from a fresh copy, so edits never pile up across rounds.
    Bytes b = seeds[i % seeds.size()];
    Mutate(b, rng);
    FuzzTableInput(dir.path(), b.data(), b.size());
  }
}

}  // namespace
}  // namespace torv::storage
