/*
 * Converts text between Windows-1252 bytes and UTF-8, and upper-cases, trims and pads text as 1252
 * bytes. A 32-entry table for bytes 0x80–0x9F serves both directions; every other byte has the
 * same value as its code point. Encoding writes at most three bytes per character, because every
 * mapped code point is below 0x10000. Decoding accepts sequences of up to four bytes and turns
 * malformed input, or characters 1252 cannot hold, into "?".
 */
#include "util/text.h"

#include <cstdint>

namespace torv {

namespace {

// Unicode code points of Windows-1252 bytes 0x80-0x9F; the five unassigned
// bytes map to the C1 control of the same number, so every byte round-trips.
const uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t CodePoint(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b; }

// There is no four-byte branch, because CodePoint never returns more than 0xFFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

char ByteFor(uint32_t cp) {
  // Code points 0x80–0x9F are left to the loop, which maps only the table's C1 entries, such as
  // 0x81, back to their bytes.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return char(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return char(0x80 + i);
  // Any other character, for example U+4E2D, becomes "?".
  return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char b : text) AppendUtf8(out, CodePoint(b));
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte sets the number of continuation bytes; a byte from 0x80 to 0xBF or from 0xF8
    // up gives -1.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + extra >= text.size()) {  // stray or truncated sequence
      out += '?';
      ++i;
      continue;
    }
    // The mask keeps the lead's payload bits. For "é" (C3 A9): 0x03, then (0x03<<6)|0x29 = 0xE9.
    uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // Only the lead byte is skipped, so the bytes after it are decoded again on their own.
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    out += ByteFor(cp);
    i += extra + 1;
  }
  return out;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') c = char(b - 32);
    // Latin-1 lower-case letters (not the division sign 0xF7, not 0xFF).
    else if (b >= 0xE0 && b <= 0xFE && b != 0xF7) c = char(b - 32);
    else if (b == 0x9A || b == 0x9C || b == 0x9E) c = char(b - 16);  // š œ ž
  }
  return out;
}

std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

std::string TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::string PadRight(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

std::string PadLeft(std::string_view text, size_t width) {
  // Text that is too long is cut to its leftmost characters: "12345" at width 3 gives "123".
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

}  // namespace torv
