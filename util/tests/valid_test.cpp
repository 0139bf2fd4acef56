#include "util/valid.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "util/popmsg.h"
#include "util/scripted_ui.h"

namespace torv {
namespace {

TEST(ValidTest, TaxCodeAndVatNumber) {
  const std::pair<const char*, bool> cases[] = {
      {"AAABBB00A01A000I", true},
      {"AAABBB00A01A000A", false},
      {"aaabbb00a01a000i", true},         // judged as upper case
      {"  AAABBB00A01A000I  ", true},     // padded field
      {"AAABBB00A0100001", false},        // 12th character a digit
      {"AAA-BB00A01A000I", false},        // not a letter or digit
      {"AAABBB00A01A000", false},         // 15 characters: not a VAT number either
      {"12345678903", true},
      {"12345678901", false},
      {"00000000000", false},
      {"1234567890", false},
      {"123456789031", false},
      {"1234567890A", false},
      {"", false},
  };
  for (const auto& [code, valid] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ISCOD(code), valid);
  }
  EXPECT_TRUE(ISIVA("12345678903"));
  EXPECT_FALSE(ISIVA(" 12345678903"));
}

TEST(ValidTest, DiskChecksTellWhyTheyRefuse) {
  ScriptedUi ui;
  ScopedUi scope(ui);
  const std::string here = std::filesystem::temp_directory_path().string();
  const std::string missing = here + "/torv-no-such-folder";

  EXPECT_FALSE(ISFULL(""));
  EXPECT_TRUE(ISREADY(""));
  EXPECT_TRUE(ISREADY(here));
  EXPECT_FALSE(ISFULL(here));
  EXPECT_TRUE(ui.Messages().empty());

  EXPECT_FALSE(ISREADY(missing, false));
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(ISFULL(missing));
  EXPECT_TRUE(ISFULL(here, UINT64_MAX));
  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{"Disco non pronto.", "Spazio sul disco insufficiente."}));
}

}  // namespace
}  // namespace torv
