// Formatting helpers shared by screens, print-outs and the settings file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/date.h"
#include "util/value.h"

namespace torv {

// Amount in the Italian style ("1.234,50") right-aligned in the length of the
// mask; blank when zero. Without a width: 10 when the value has 10 integer
// positions, else its integer positions + 2.
std::string EZSTR(const Number& value, std::optional<int> width = std::nullopt);
// As EZSTR, but zero shows as 0,00.
std::string ENSTR(const Number& value, std::optional<int> width = std::nullopt);
inline std::string EZSTR(double v, int width) { return EZSTR(Number{v}, width); }
inline std::string ENSTR(double v, int width) { return ENSTR(Number{v}, width); }

// The 18-character literal CTOD( "dd/mm/yy" ) of a date.
std::string MKSTR(const Date& date);
// Display text of any value ("NIL", ".T.", "12", "22.5", "dd/mm/yy" ...).
std::string CVALTOCHAR(const Value& value);
// Decimal text of a number with the decimals it carries.
std::string NumberText(const Number& n);
// The six accented vowels of code page 850 turned into Windows-1252.
std::string O2A(std::string_view text);
// 1-based position of search in text at or after start; 0 when absent.
size_t AT(std::string_view search, std::string_view text, long start = 1);
// Numeric value of the leading number of a text (leading blanks, sign,
// digits, decimal point), with the decimals it was written with.
Number VAL(std::string_view text);

// The first argument that holds something.
template <typename T>
std::optional<T> IFNIL() { return std::nullopt; }
template <typename T, typename... Rest>
std::optional<T> IFNIL(const std::optional<T>& first, const Rest&... rest) {
  if (first) return first;
  return IFNIL<T>(rest...);
}

}  // namespace torv
