/*
 * Checks an index against its table and returns the problems as text. Under one read lock it
 * gathers the tree's link problems, every entry the walk yields, and, from every table record that
 * has a key, the key that record should have. Any StorageError during that phase ends the check at
 * once with that error added. Otherwise the expected list is sorted and merged against the held
 * list in walk order, reporting a count mismatch and then at most ten extra or missing keys.
 */
#include "storage/index_verify.h"

#include <algorithm>

#include "storage/error.h"

namespace torv::storage {

std::vector<std::string> VerifyIndex(Index& index) {
  std::vector<std::string> problems;
  using Entry = std::pair<std::string, uint32_t>;
  std::vector<Entry> held, expected;
  try {
    Index::ReadLock lock(index);
    problems = index.CheckLinks();
    index.Walk([&](const char* key, uint32_t recno) { held.push_back({std::string(key, index.keyLength()), recno}); });
    Table& t = index.table();
    std::vector<uint8_t> rec(t.recordLength());
    std::string key;
    for (uint32_t r = 1, n = t.RecordCount(); r <= n; ++r) {
      t.ReadRecord(r, rec.data());
      if (index.KeyOf(rec.data(), &key)) expected.push_back({key, r});
    }
  } catch (const StorageError& e) {
    problems.push_back(e.what());
    return problems;
  }
  // Pairs sort by key, then by record number, the order the merge below uses for both lists.
  std::sort(expected.begin(), expected.end());
  if (held.size() != expected.size())
    problems.push_back("the index holds " + std::to_string(held.size()) + " keys, the table has " +
                       std::to_string(expected.size()) + " records to index");
  // Name the first few differences in key order.
  size_t i = 0, j = 0, shown = 0;
  while ((i < held.size() || j < expected.size()) && shown < 10) {
    // For held {A,1},{B,2} and expected {A,1},{C,2}: the A entries match, B sorts before C and is
    // reported as an extra key for record 2, then C is reported as missing for record 2.
    if (j == expected.size() || (i < held.size() && held[i] < expected[j])) {
      problems.push_back("extra key for record " + std::to_string(held[i].second) + ": \"" + held[i].first + "\"");
      ++i;
      ++shown;
    } else if (i == held.size() || expected[j] < held[i]) {
      problems.push_back("missing key for record " + std::to_string(expected[j].second) + ": \"" +
                         expected[j].first + "\"");
      ++j;
      ++shown;
    } else {
      ++i;
      ++j;
    }
  }
  return problems;
}

}  // namespace torv::storage
