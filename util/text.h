// Text is held as Windows-1252 bytes everywhere inside the program (tables,
// memo texts, keys, settings); conversion to and from UTF-8 happens only at
// the user-interface and printing boundary.
#pragma once

#include <string>
#include <string_view>

namespace torv {

std::string Cp1252ToUtf8(std::string_view text);
// A character that Windows-1252 cannot hold becomes "?".
std::string Utf8ToCp1252(std::string_view text);

std::string Upper(std::string_view text);  // Windows-1252 letters, accents included
std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string Trim(std::string_view text);
std::string PadRight(std::string_view text, size_t width);  // cut or blank-padded
std::string PadLeft(std::string_view text, size_t width);

}  // namespace torv
