// Key expressions and conditions compiled over a field layout and evaluated
// over raw record bytes.
#include <gtest/gtest.h>

#include <cctype>

#include "storage/expr.h"

namespace torv::storage {
namespace {

// PRATICA C 10, DATA D 8, ORA C 5, cliente C 6, NUM N 4, FLAG L 1, NOTE M 10
std::vector<Field> Layout() {
  // Offsets start at zero here and are set in the loop below.
  std::vector<Field> f = {{"PRATICA", 'C', 10, 0, 0}, {"DATA", 'D', 8, 0, 0}, {"ORA", 'C', 5, 0, 0},
                          {"CLIENTE", 'C', 6, 0, 0},  {"NUM", 'N', 4, 0, 0},  {"FLAG", 'L', 1, 0, 0},
                          {"NOTE", 'M', 10, 0, 0}};
  // Byte 0 of each record is the deletion flag, so the first field starts at 1.
  uint16_t off = 1;
  for (auto& x : f) {
    x.offset = off;
    // This gives PRATICA 1, DATA 11, ORA 19, CLIENTE 24, NUM 30, FLAG 34 and NOTE 35, for a
    // 45-byte record.
    off += x.length;
  }
  return f;
}

std::string Record(const std::string& pratica, const std::string& data, const std::string& ora,
                   const std::string& cliente, char flag = ' ') {
  auto pad = [](std::string s, size_t n) { s.resize(n, ' '); return s; };
  // The fixed tail fills NUM with "  12", FLAG with "T" and NOTE with blanks, so a record always
  // matches Layout byte for byte.
  return std::string(1, flag) + pad(pratica, 10) + pad(data, 8) + pad(ora, 5) + pad(cliente, 6) +
         "  12" + "T" + pad("", 10);
}

TEST(KeyExpr, EvaluatesTheKeysOfTheProgram) {
  struct Case { const char* text; std::string record; std::string key; };
  const std::string r = Record("        42", "20240517", "09:30", "rossi");
  // Widths add up: "PRATICA + DTOS( data ) + ora" is 10 + 8 + 5 = 23. A blank date gives eight
  // blanks from DTOS, so the fourth case yields 13 blanks.
  const std::vector<Case> cases = {
      {"pratica", r, "        42"},
      {"PRATICA + DTOS( data ) + ora", r, "        422024051709:30"},
      {"pratica+dtos(DATA)+ora", r, "        422024051709:30"},
      {"DTOS( data ) + ora", Record("1", "", "", ""), "             "},
      // Only a-z fold; Windows-1252 letters keep their case.
      {"UPPER( cliente ) + ora", Record("", "", "ab", "Rossi\xe0"), "ROSSI\xe0" "ab   "},
      {"upper(cliente+ora)", r, "ROSSI 09:30"},
      {"( pratica )", r, "        42"},
  };
  auto lower = Layout();  // as another writer may have stored the names
  for (Field& f : lower)
    for (char& ch : f.name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  // Running every case on both layouts checks that field names match without regard to case.
  for (const auto& fields : {Layout(), lower}) {
    for (const auto& c : cases) {
      std::string err;
      auto e = KeyExpr::Compile(c.text, fields, &err);
      ASSERT_TRUE(e) << c.text << ": " << err;
      ASSERT_EQ(e->width(), c.key.size()) << c.text;
      // Filling with '?' makes any byte that Evaluate leaves unwritten show up in the comparison.
      std::string out(e->width(), '?');
      e->Evaluate(reinterpret_cast<const uint8_t*>(c.record.data()), out.data());
      EXPECT_EQ(out, c.key) << c.text;
    }
  }
}

TEST(KeyExpr, RefusesWhatItCannotEvaluate) {
  // Rejected inputs include an unknown name, dangling or unknown operators, a bare date, number,
  // logical or memo field, DTOS or UPPER on the wrong field type, an unknown function, two names
  // with no operator, and an aliased field.
  const char* bad[] = {"",          "nome",           "pratica +",  "UPPER( pratica",
                       "data",      "DTOS( pratica )", "UPPER(data)", "num",
                       "flag",      "note",           "LEFT( pratica )", "pratica ora",
                       "pratica - ora", "data + ora", "FIELD->pratica"};
  const auto fields = Layout();
  for (const char* text : bad) {
    std::string err;
    EXPECT_FALSE(KeyExpr::Compile(text, fields, &err)) << text;
    // Every refusal must carry the "cannot evaluate" text, whatever its cause.
    EXPECT_NE(err.find("cannot evaluate"), std::string::npos) << text << ": " << err;
  }
  // The sum a + b is 241 wide and is refused, while a alone is 200 wide and is accepted.
  std::vector<Field> wide = {{"A", 'C', 200, 0, 1}, {"B", 'C', 41, 0, 201}};
  std::string err;
  EXPECT_FALSE(KeyExpr::Compile("a + b", wide, &err));
  EXPECT_TRUE(KeyExpr::Compile("a", wide, &err));
}

TEST(ForCondition, DeletedAndItsNegation) {
  // The record marked dead differs only in its first byte, which is '*'.
  const std::string live = Record("1", "", "", ""), dead = Record("1", "", "", "", '*');
  struct Case { const char* text; bool live, dead; };
  for (Case c : {Case{"!DELETED()", true, false}, Case{" ! deleted( ) ", true, false},
                 Case{".NOT. Deleted()", true, false}, Case{"DELETED()", false, true},
                 Case{"", true, true}}) {
    std::string err;
    auto f = ForCondition::Compile(c.text, &err);
    ASSERT_TRUE(f) << c.text << ": " << err;
    EXPECT_EQ(f->Evaluate(reinterpret_cast<const uint8_t*>(live.data())), c.live) << c.text;
    EXPECT_EQ(f->Evaluate(reinterpret_cast<const uint8_t*>(dead.data())), c.dead) << c.text;
  }
  // Refused forms include DELETED without parentheses, a comparison, a compound condition and
  // double negation.
  for (const char* text : {"!DELETED", "pratica = 1", "!DELETED() .AND. .T.", "!!DELETED()"}) {
    std::string err;
    EXPECT_FALSE(ForCondition::Compile(text, &err)) << text;
  }
}

}  // namespace
}  // namespace torv::storage
