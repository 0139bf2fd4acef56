/*
 * Checks field lists and lays them out, encodes the header area and decodes and checks one read
 * from disk. LayoutHeader turns FieldDefs into a TableHeader, EncodeHeaderArea writes that header
 * as bytes, and DecodeHeader rebuilds a TableHeader from bytes. FieldProblem is shared by layout
 * and decoding, so created and opened tables obey the same type and length rules. Offsets start at
 * 1 in both and must add up to the record length.
 */
#include "storage/table_header.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "storage/coding.h"
#include "storage/error.h"

namespace torv::storage {

namespace {

// Ends the descriptor list; the header area ends 0x0D 0x00 for tables created here.
constexpr uint8_t kTerminator = 0x0D;
// Smallest header that can hold one descriptor and the terminator.
constexpr size_t kMinHeaderLength = kHeaderSize + kDescriptorSize + 1;

// Accepts 1..kMaxFieldName characters, a letter first, then letters, digits or underscores: "A_1"
// passes, "1ST" and "NET PAY" fail.
bool ValidName(const std::string& n) {
  if (n.empty() || n.size() > kMaxFieldName) return false;
  if (!((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'))) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// Why a type/length/decimals combination is impossible, or nullptr.
const char* FieldProblem(char type, uint32_t length, uint32_t decimals) {
  if (length == 0) return "zero length";
  switch (type) {
    // Up to 65535, since the high byte of a C length goes in the decimals byte.
    case 'C': return nullptr;  // the length carries its own high byte
    case 'N':
      if (length > 20) return "numeric field longer than 20";
      // Decimals must leave two bytes of the length free: length 5 takes at most 3 decimals, and 0
      // decimals is always allowed.
      if (decimals > 0 && decimals + 2 > length) return "too many decimals for the length";
      return nullptr;
    case 'D': return length == 8 ? nullptr : "date field not 8 long";
    case 'L': return length == 1 ? nullptr : "logical field not 1 long";
    case 'M': return length == 10 ? nullptr : "memo field not 10 long";
    default: return "unknown field type";
  }
}

}  // namespace

// Decides the version byte in LayoutHeader: any M field means kVersionMemo.
bool TableHeader::hasMemoFields() const {
  for (const Field& f : fields)
    if (f.type == 'M') return true;
  return false;
}

TableHeader LayoutHeader(const std::string& path, const std::vector<FieldDef>& fieldList) {
  auto bad = [&](const std::string& what) { return StorageError::Argument(path, "create", what); };
  if (fieldList.empty()) throw bad("a table needs at least one field");
  TableHeader h;
  std::set<std::string> seen;
  // Byte 0 of each record is the deletion flag, so the first field starts at offset 1.
  uint32_t offset = 1;
  for (const FieldDef& s : fieldList) {
    if (!ValidName(s.name)) throw bad("invalid field name \"" + s.name + "\"");
    std::string name;
    // Upper-cases ASCII letters before the duplicate check, so "name" and "NAME" collide.
    for (char c : s.name) name += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    if (!seen.insert(name).second) throw bad("duplicate field name " + name);
    uint8_t dec = s.type == 'N' ? s.decimals : 0;
    if (const char* p = FieldProblem(s.type, s.length, dec)) throw bad(name + ": " + p);
    if (s.type != 'N' && s.decimals != 0) throw bad(name + ": decimals on a field that is not numeric");
    h.fields.push_back(Field{name, s.type, s.length, dec, static_cast<uint16_t>(offset)});
    offset += s.length;
    // Checked after each field, so the record length fits the uint16_t it is stored in.
    if (offset > kMaxRecordLength) throw bad("record longer than 65535 bytes");
  }
  // One 32-byte header plus one 32-byte descriptor per field plus 0x0D 0x00: 3 fields give 32 x 4
  // + 2 = 130.
  size_t headerLength = kHeaderSize * (fieldList.size() + 1) + 2;
  if (headerLength > 65535) throw bad("too many fields");
  h.headerLength = static_cast<uint16_t>(headerLength);
  h.recordLength = static_cast<uint16_t>(offset);
  h.version = h.hasMemoFields() ? kVersionMemo : kVersionPlain;
  return h;
}

void EncodeHeader(const TableHeader& h, uint32_t count, uint8_t year, uint8_t month, uint8_t day,
                  uint8_t out[kHeaderSize]) {
  // Zeroing leaves the reserved bytes, table flags and code page 0.
  std::memset(out, 0, kHeaderSize);
  out[0] = h.version;
  out[1] = year;
  out[2] = month;
  out[3] = day;
  EncodeLE32(out + 4, count);
  EncodeLE16(out + 8, h.headerLength);
  EncodeLE16(out + 10, h.recordLength);
}

std::vector<uint8_t> EncodeHeaderArea(const TableHeader& h, uint32_t count, uint8_t year,
                                      uint8_t month, uint8_t day) {
  // Sized from the fields, so a header length from elsewhere cannot make
  // the descriptors overrun, but never past a header length that ends with
  // the 0x0D alone (other writers): the first record starts right after it.
  std::vector<uint8_t> out(std::max<size_t>(h.headerLength, kHeaderSize * (h.fields.size() + 1) + 1), 0);
  EncodeHeader(h, count, year, month, day, out.data());
  uint8_t* d = out.data() + kHeaderSize;
  for (const Field& f : h.fields) {
    std::memcpy(d, f.name.data(), f.name.size());
    d[11] = static_cast<uint8_t>(f.type);
    d[16] = static_cast<uint8_t>(f.length & 0xFF);
    // A C field of length 300 stores 0x2C here at d[16] and 0x01 in this byte.
    d[17] = f.type == 'C' ? static_cast<uint8_t>(f.length >> 8) : f.decimals;
    d += kDescriptorSize;
  }
  d[0] = kTerminator;
  return out;
}

TableHeader DecodeHeader(const std::string& path, const uint8_t* data, size_t size,
                         uint64_t fileSize) {
  auto corrupt = [&](const std::string& what) { return StorageError::Corrupt(path, what); };
  if (fileSize < kHeaderSize || size < kHeaderSize) throw corrupt("file shorter than a table header");
  TableHeader h;
  h.version = data[0];
  h.year = data[1];
  h.month = data[2];
  h.day = data[3];
  h.count = DecodeLE32(data + 4);
  h.headerLength = DecodeLE16(data + 8);
  h.recordLength = DecodeLE16(data + 10);
  // Below 32 + 32 + 1 = 65 there is no room for one descriptor and the terminator.
  if (h.headerLength < kMinHeaderLength) throw corrupt("header length too small");
  if (h.headerLength > fileSize || h.headerLength > size) throw corrupt("header length beyond the end of the file");

  uint32_t offset = 1;
  size_t pos = kHeaderSize;
  for (;;) {
    // The terminator must lie inside the header length; running past it means no terminator was
    // found.
    if (pos >= h.headerLength) throw corrupt("field descriptors not terminated");
    if (data[pos] == kTerminator) break;
    if (pos + kDescriptorSize > h.headerLength) throw corrupt("field descriptors not terminated");
    const uint8_t* d = data + pos;
    std::string name;
    // Names are kept as stored, up to 11 bytes or the first NUL, neither upper-cased nor checked
    // with ValidName.
    for (int i = 0; i < 11 && d[i] != 0; ++i) name += static_cast<char>(d[i]);
    char type = static_cast<char>(d[11]);
    uint32_t length = d[16];
    uint8_t decimals = d[17];
    if (type == 'C') {
      length |= uint32_t(d[17]) << 8;
      decimals = 0;
    }
    if (name.empty()) throw corrupt("field without a name");
    if (const char* p = FieldProblem(type, length, type == 'N' ? decimals : 0))
      throw corrupt("field " + name + ": " + p);
    // Other types may store anything in the decimals byte; it is read as 0.
    if (type != 'N') decimals = 0;
    offset += length;
    // Checked per field, so a damaged length cannot run the offset past what a record can hold.
    if (offset > kMaxRecordLength) throw corrupt("fields longer than a record can be");
    h.fields.push_back(Field{name, type, static_cast<uint16_t>(length), decimals,
                             static_cast<uint16_t>(offset - length)});
    pos += kDescriptorSize;
  }
  if (h.fields.empty()) throw corrupt("table without fields");
  // The stored record length must equal 1 plus the sum of the decoded field lengths.
  if (offset != h.recordLength) throw corrupt("record length disagrees with the field descriptors");
  return h;
}

void TodayForHeader(uint8_t* year, uint8_t* month, uint8_t* day) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // tm_year already counts from 1900, which is what the header's year byte holds.
  localtime_r(&now, &tm);
  *year = static_cast<uint8_t>(tm.tm_year);
  *month = static_cast<uint8_t>(tm.tm_mon + 1);
  *day = static_cast<uint8_t>(tm.tm_mday);
}

}  // namespace torv::storage
