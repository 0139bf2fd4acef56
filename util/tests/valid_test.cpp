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

// The check letter of a tax code weighs each character in an odd position
// (1st, 3rd ... 15th) by the official table, written here pair by pair:
// every letter and digit in an odd place must be weighed right, or valid
// codes are refused.
int OddWeight(char c) {
  static const std::pair<char, int> kTable[] = {
      {'0', 1},  {'1', 0},  {'2', 5},  {'3', 7},  {'4', 9},  {'5', 13}, {'6', 15}, {'7', 17}, {'8', 19},
      {'9', 21}, {'A', 1},  {'B', 0},  {'C', 5},  {'D', 7},  {'E', 9},  {'F', 13}, {'G', 15}, {'H', 17},
      {'I', 19}, {'J', 21}, {'K', 2},  {'L', 4},  {'M', 18}, {'N', 20}, {'O', 11}, {'P', 3},  {'Q', 6},
      {'R', 8},  {'S', 12}, {'T', 14}, {'U', 16}, {'V', 10}, {'W', 22}, {'X', 25}, {'Y', 24}, {'Z', 23},
  };
  for (const auto& [ch, w] : kTable)
    if (ch == c) return w;
  ADD_FAILURE() << c;
  return 0;
}

char CheckLetter(const std::string& first15) {
  int sum = 0;
  for (size_t i = 0; i < 15; ++i) {
    const char c = first15[i];
    sum += i % 2 == 0 ? OddWeight(c) : (c >= '0' && c <= '9' ? c - '0' : c - 'A');
  }
  return char('A' + sum % 26);
}

TEST(ValidTest, TaxCodeWeighsEveryCharacterInOddPlaces) {
  EXPECT_TRUE(ISCOD("RSSMRA80A01H501U"));
  EXPECT_FALSE(ISCOD("RSSMRA80A01H501V"));
  const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The first place (a surname letter) and the 15th (the last town digit).
  for (size_t place : {0u, 14u}) {
    for (char c : chars) {
      std::string code = "RSSMRA80A01H501";
      code[place] = c;
      const char check = CheckLetter(code);
      SCOPED_TRACE(code + check);
      EXPECT_TRUE(ISCOD(code + check));
      EXPECT_FALSE(ISCOD(code + char(check == 'Z' ? 'A' : check + 1)));
    }
  }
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
