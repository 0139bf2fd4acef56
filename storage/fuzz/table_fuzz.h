// Fuzz entry over the table and memo readers. An input is
//   [u16 LE length n][n bytes of table file][rest: memo file]
// written to two files in `dir` and read back through every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace torv::storage {

void FuzzTableInput(const std::string& dir, const uint8_t* data, size_t size);

}  // namespace torv::storage
