/*
 * Compiles index key expressions into lists of byte copies out of a record, and index conditions
 * into one of three kinds. A Parser reads tokens on demand: Expression handles chains of +, and
 * Term handles parentheses, the two functions and field names. Each returns false once Fail has
 * stored a message, so the error reported is the earliest one found. KeyExpr::Compile then rejects
 * trailing text, a bare date and an overlong key, and merges neighbouring segments. ForCondition
 * reuses only the tokenizer, with no field list.
 */
#include "storage/expr.h"

#include <cctype>
#include <cstring>

#include "storage/cdx_format.h"
#include "storage/coding.h"

namespace torv::storage {

namespace {

// Recursive-descent parser over one expression text.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<Field>* fields) : text_(text), fields_(fields) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }
  // Tokens are given in upper case and compared with the upper-cased text, so ".NOT." also matches
  // ".not.". On a mismatch pos_ has moved past blanks only.
  bool Accept(std::string_view token) {
    SkipBlanks();
    if (text_.size() - pos_ < token.size()) return false;
    if (AsciiUpper(text_.substr(pos_, token.size())) != token) return false;
    pos_ += token.size();
    return true;
  }
  // Returns an empty string, without moving pos_, when the next character is not a letter, digit
  // or underscore.
  std::string Name() {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    return AsciiUpper(text_.substr(start, pos_ - start));
  }

  // Value of a sub-expression: segments and whether it is a date.
  struct Value {
    std::vector<KeyExpr::Segment> segments;
    bool date = false;
  };

  // For example, "A + B" over C fields of lengths 10 and 5 yields two segments, 10 bytes then 5. A
  // date on either side is refused.
  bool Expression(Value* v) {
    if (!Term(v)) return false;
    while (Accept("+")) {
      Value rhs;
      if (!Term(&rhs)) return false;
      if (v->date || rhs.date) return Fail("cannot add dates");
      v->segments.insert(v->segments.end(), rhs.segments.begin(), rhs.segments.end());
    }
    return true;
  }

  // The reported position is 1-based and points past any blanks skipped by the preceding Accept.
  bool Term(Value* v) {
    if (Accept("(")) return Expression(v) && Close();
    const size_t at = pos_;
    std::string name = Name();
    if (name.empty()) return Fail("expected a field name at position " + std::to_string(at + 1));
    if (Accept("(")) {
      if (name != "UPPER" && name != "DTOS") return Fail("unknown function " + name + "()");
      if (!Expression(v) || !Close()) return false;
      // DTOS keeps the stored bytes and only clears the date flag. UPPER marks every segment
      // inside it, so UPPER(A + B) folds both fields.
      if (name == "DTOS") {
        if (!v->date) return Fail("DTOS() needs a date");
        v->date = false;
      } else {
        if (v->date) return Fail("UPPER() needs text");
        for (auto& s : v->segments) s.upper = true;
      }
      return true;
    }
    // fields_ is non-null on this path. ForCondition passes nullptr but never reaches Term.
    for (const Field& f : *fields_) {
      if (AsciiUpper(f.name) != name) continue;  // other writers store names in any case
      if (f.type != 'C' && f.type != 'D')
        return Fail("field " + name + " of type " + f.type + " cannot be part of a key");
      v->segments.push_back({f.offset, f.length, false});
      v->date = f.type == 'D';
      return true;
    }
    return Fail("unknown field " + name);
  }

  bool Close() { return Accept(")") || Fail("missing )"); }
  // Only the first message is kept, so failures reported while the recursion unwinds do not
  // overwrite it.
  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  std::string_view text_;
  const std::vector<Field>* fields_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::unique_ptr<KeyExpr> KeyExpr::Compile(std::string_view text, const std::vector<Field>& fields,
                                          std::string* error) {
  Parser p(text, &fields);
  Parser::Value v;
  bool ok = p.Expression(&v);
  if (ok && !p.AtEnd()) ok = p.Fail("unexpected text after the expression");
  if (ok && v.date) ok = p.Fail("date keys are not supported (use DTOS())");
  size_t width = 0;
  for (const auto& s : v.segments) width += s.length;
  if (ok && width > cdx::kMaxKeyLength) ok = p.Fail("key longer than 240 bytes");
  if (!ok) {
    *error = "cannot evaluate \"" + std::string(text) + "\": " + p.error();
    return nullptr;
  }
  auto e = std::unique_ptr<KeyExpr>(new KeyExpr);
  // Neighbouring copies with the same case rule merge into one.
  for (const auto& s : v.segments) {
    auto& out = e->segments_;
    if (!out.empty() && out.back().upper == s.upper && out.back().offset + out.back().length == s.offset)
      out.back().length += s.length;
    else
      out.push_back(s);
  }
  // The width was already checked against cdx::kMaxKeyLength, so the cast keeps its value.
  e->width_ = uint16_t(width);
  return e;
}

// out must have room for width() bytes. Only ASCII a-z are folded, the same rule as AsciiUpper, so
// other bytes pass unchanged.
void KeyExpr::Evaluate(const uint8_t* record, char* out) const {
  for (const auto& s : segments_) {
    std::memcpy(out, record + s.offset, s.length);
    if (s.upper)
      for (uint16_t i = 0; i < s.length; ++i)
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 'a' + 'A');
    out += s.length;
  }
}

// Empty or all-blank text compiles to kAll. "!" is tried before ".NOT.", and the rest must be
// exactly DELETED followed by ( and ), with blanks allowed between them. Anything else gives
// nullptr.
std::unique_ptr<ForCondition> ForCondition::Compile(std::string_view text, std::string* error) {
  Parser p(text, nullptr);
  auto c = std::unique_ptr<ForCondition>(new ForCondition);
  if (p.AtEnd()) return c;
  const bool negated = p.Accept("!") || p.Accept(".NOT.");
  if (p.Name() == "DELETED" && p.Accept("(") && p.Accept(")") && p.AtEnd()) {
    c->kind_ = negated ? kNotDeleted : kDeleted;
    return c;
  }
  *error = "cannot evaluate the condition \"" + std::string(text) + "\"";
  return nullptr;
}

}  // namespace torv::storage
