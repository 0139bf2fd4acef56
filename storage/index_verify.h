// Full check of an open index against its table: the tree's structure and
// links, and exactly one key per record that passes the condition, in order,
// equal to what a fresh build would hold.
#pragma once

#include <string>
#include <vector>

#include "storage/index.h"

namespace torv::storage {

// The problems found, empty when the index is sound. Damage that stops the
// walk is reported as one problem rather than thrown.
std::vector<std::string> VerifyIndex(Index& index);

}  // namespace torv::storage
