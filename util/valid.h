// Checks used by the dialogs' validity rules and by every save path.
#pragma once

#include <cstdint>
#include <string_view>

namespace torv {

// True when the disk must not be written: the folder's file system is not
// ready ("Disco non pronto.") or has fewer than `minimum` bytes free
// ("Spazio sul disco insufficiente."). An empty folder skips the check.
// There are no drive letters here: callers pass the data folder (".").
bool ISFULL(std::string_view folder, uint64_t minimum = 8192);
// An empty path or an existing directory is ready; otherwise "Disco non
// pronto." is shown when `message` is true.
bool ISREADY(std::string_view path, bool message = true);

// Italian tax code (16 characters, check letter last) or, at any other
// length, VAT number (ISIVA). Letters are judged in upper case and blanks
// around the value are ignored, since fields arrive padded to their width.
bool ISCOD(std::string_view code);
// Italian VAT number: 11 digits, the last a check digit; all zeros is not a
// number.
bool ISIVA(std::string_view number);

}  // namespace torv
