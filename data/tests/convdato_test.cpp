// A text field that becomes a memo in a schema upgrade: the memo holds the
// text without the blanks that padded it to the field's width.
#include <gtest/gtest.h>

#include "data/upgrade.h"

namespace torv::data {
namespace {

TEST(Convdato, TextToMemoDropsTheTrailingBlanks) {
  const storage::Field text{"NOTE", 'C', 12, 0, 1};
  const storage::FieldDef memo{"NOTE", 'M', 10};
  const std::pair<const char*, const char*> cases[] = {
      {"udienza     ", "udienza"},
      {"  rinvio    ", "  rinvio"},  // leading blanks are text
      {"a b  c      ", "a b  c"},
      {"            ", ""},
      {"pieno ancora", "pieno ancora"},
  };
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(from);
    EXPECT_EQ(std::get<std::string>(CONVDATO(std::string(from), text, memo)), to);
  }
}

}  // namespace
}  // namespace torv::data
