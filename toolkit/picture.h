// Pictures of the edit fields: an optional function part ("@!", "@E", "@EZ")
// and a mask ("999,999.99", "99:99", "99 %"). Mask characters A, 9, X, L and
// ! are edit positions; every other character is a literal the user never
// types. Texts here are Windows-1252 bytes, as the program holds them.
#pragma once

#include <string>
#include <string_view>

#include "util/value.h"

namespace torv::toolkit {

class Picture {
 public:
  Picture() = default;
  explicit Picture(std::string_view text);

  const std::string& functions() const { return functions_; }  // without "@"
  const std::string& mask() const { return mask_; }
  bool empty() const { return functions_.empty() && mask_.empty(); }
  bool Has(char function) const { return functions_.find(function) != std::string::npos; }
  bool HasLiterals() const;
  // The picture as written ("@E 999,999.99").
  std::string text() const;

  // The same picture without any of `chars` (in both parts): the focused
  // form drops "," and "Z".
  Picture Without(std::string_view chars) const;

  static bool IsEditPosition(char maskChar);
  // Whether `c` may be typed where the mask holds `maskChar`.
  bool Accepts(char maskChar, char c) const;

 private:
  std::string functions_;
  std::string mask_;
};

// TRANSFORM: the display text of a value under a picture.
// Numbers: each 9 a digit, "." the decimal point, "," a thousands separator
// shown only with a digit on its left, other characters copied; a number too
// wide for the mask becomes a row of "*"; "@E" swaps "." and ","; "@Z" shows
// zero as blanks. Characters: edit positions take the value's characters in
// turn, literals are copied (a value that already holds the literal keeps
// it); "!" turns letters to upper case. Dates: "dd/mm/yy" whatever the mask.
// Logicals: "T" or "F".
std::string Transform(const Value& value, const Picture& picture);

// The mask a number without a picture is shown with: its integer positions
// and decimals as 9s.
std::string NumberMask(const Number& n);

// The number as the user edits it, whatever its size: the digits with the
// mask's decimals and the picture's decimal sign ("," with "@E"), no
// thousands separators. What a field too narrow for its number shows while
// focused, so that it can be corrected.
std::string EditableNumber(const Number& n, const Picture& picture);

// Formatted with the picture, the number starts with "*".
bool BadNumber(const Number& n, const Picture& picture);
// Without its slashes the text is not blank, yet it does not read as a date.
bool BadDate(std::string_view text);

// The number a field's text stands for: "," read as the decimal point,
// reading stops at the first character that cannot continue the number, an
// empty text is 0. Rounded to the decimals of the picture's mask, so that the
// value stored is the value shown; the variable's shape is kept.
Number NumberFromText(std::string_view text, const Picture& picture, const Number& shape);

}  // namespace torv::toolkit
