// The kinds of value the program moves between tables, settings and screens.
#pragma once

#include <string>
#include <variant>

#include "util/date.h"

namespace torv {

// A number with the shape it was declared with: integer digit positions and
// decimals. A value read from a numeric field of width w with d decimals has
// w - d - 1 integer positions when d > 0, else w; a computed value has 10.
struct Number {
  double value = 0;
  int intDigits = 10;
  int decimals = 0;

  static Number FromField(double v, int width, int decimals) {
    return Number{v, decimals > 0 ? width - decimals - 1 : width, decimals};
  }
};

// Nothing (NIL), text (Windows-1252 bytes), number, date, logical.
using Value = std::variant<std::monostate, std::string, Number, Date, bool>;

inline bool IsNil(const Value& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace torv
