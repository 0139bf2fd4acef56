// Fuzz entry over the index reader: the input is an index file over a fixed
// small table; every read and one write must end in a result or a
// StorageError, never a crash or a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace torv::storage {

// dir: a private folder; the table is created there on first use.
void FuzzIndexInput(const std::string& dir, const uint8_t* data, size_t size);
// The seed: a valid three-level index over that table, as bytes.
std::string IndexFuzzSeed(const std::string& dir);

}  // namespace torv::storage
