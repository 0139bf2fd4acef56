/*
 * Overwrites the index file with each fuzz input and opens it over a fixed table, then drives the
 * readers and one insert and removal through it. A StorageError ends the input quietly; any other
 * exception reaches the fuzzer. IndexFuzzSeed returns the bytes of a valid index over the same
 * table.
 */
#include "storage/fuzz/index_fuzz.h"

#include <fstream>

#include "storage/error.h"
#include "storage/index.h"
#include "storage/order.h"

namespace torv::storage {

namespace {

// 600 records with keys of 30 bytes: 16 entries per interior page, so the
// tree has three levels.
std::unique_ptr<Table> FuzzTable(const std::string& dir) {
  const std::string path = dir + "/FZ.DBF";
  // The table is built only on the first call; later inputs reuse it.
  if (!FileExists(path)) {
    auto t = Table::Create(path, {{"NAME", 'C', 30}});
    for (int i = 0; i < 600; ++i) {
      t->Append();
      // Since 7919 and 600 share no factor, the numbers run through 0..599 shuffled; i=1 gives
      // "q119".
      t->PutText(0, std::string(i % 23, 'q') + std::to_string(i * 7919 % 600));
      t->Flush();
    }
  }
  return Table::Open(path, ShareMode::kExclusive, false);
}

}  // namespace

std::string IndexFuzzSeed(const std::string& dir) {
  auto t = FuzzTable(dir);
  Index::Create(dir + "/FZ.NTX", *t, "", "name", "!DELETED()");
  std::ifstream in(dir + "/FZ.NTX", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void FuzzIndexInput(const std::string& dir, const uint8_t* data, size_t size) {
  auto t = FuzzTable(dir);
  {
    std::ofstream out(dir + "/FZ.NTX", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    auto ix = Index::Open(dir + "/FZ.NTX", *t);
    Order o(*ix);
    const uint64_t n = o.KeyCount();
    uint64_t walked = 0;
    // The 5000-step cap bounds the walk whatever the input's pages link to.
    for (o.GoTop(); !o.Eof() && walked < 5000; o.Skip(1)) ++walked;
    o.GoBottom();
    o.Skip(-3);
    o.KeyNo();
    o.GoToKeyNo(n / 2 + 1);
    o.Seek("qq", true);
    // Thirty bytes match the key width; removing the same entry again should leave the entries as
    // read.
    ix->Insert(std::string(30, 'm'), 7);
    ix->Remove(std::string(30, 'm'), 7);
    ix->Walk([](const char*, uint32_t) {});
  } catch (const StorageError&) {
  }
}

}  // namespace torv::storage
