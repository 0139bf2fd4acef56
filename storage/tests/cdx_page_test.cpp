// The page codec and the bulk image against the worked example of the file
// format, round trips over many key shapes, and damaged pages.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "storage/cdx_build.h"
#include "storage/cdx_page.h"
#include "storage/coding.h"

namespace torv::storage::cdx {
namespace {

// Pads with blanks, or cuts, to exactly n bytes, since every key in a page has the same fixed
// width: "ALFA" with n = 10 becomes "ALFA" plus six blanks.
std::string Pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// Hex rows "off: b b b ..." into the image at their offsets.
// Returns how many of the listed bytes are not zero.
size_t ExpectRows(const std::string& image, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& rows) {
  // Counts only the listed bytes that are non-zero, so the caller can compare this against the
  // non-zero bytes of the whole image.
  size_t nonzero = 0;
  for (const auto& [off, bytes] : rows)
    for (size_t i = 0; i < bytes.size(); ++i) {
      // The message gives the absolute offset, so a mismatch points straight at the failing byte.
      EXPECT_EQ(uint8_t(image[off + i]), bytes[i]) << "at file offset " << off + i;
      nonzero += bytes[i] != 0;
    }
  return nonzero;
}

// Three 10-byte keys, "BETA" twice with record numbers 2 and 3, plus a key expression and a FOR
// condition are built into a whole image and compared with fixed bytes.
TEST(CdxImage, SampleFileMatchesTheWorkedExampleByteForByte) {
  const std::string keys = Pad("ALFA", 10) + Pad("BETA", 10) + Pad("BETA", 10);
  const uint32_t recnos[] = {1, 2, 3};
  Header tag;
  tag.keyLen = 10;
  tag.options = kOptCompact | kOptCompound | kOptFor;
  tag.keyText = "NAME";
  tag.forText = "!DELETED()";
  const std::string image = BuildImage("sample", tag, keys.data(), recnos, 3, 3);
  // 3072 bytes is six 512-byte blocks; the rows below address them by absolute offset.
  ASSERT_EQ(image.size(), 3072u);
  const size_t listed = ExpectRows(image, {
      {0x000, {0x00, 0x04, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0xe0, 0x01}},
      {0x1f0, {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}},
      {0x400, {0x03, 0x00, 0x01, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xdf, 0x01, 0xff, 0xff}},
      {0x410, {0x00, 0x00, 0x0f, 0x0f, 0x10, 0x04, 0x04, 0x03, 0x00, 0x06, 0x40, 0, 0, 0, 0, 0}},
      {0x5f0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53, 0x41, 0x4d, 0x50, 0x4c, 0x45}},
      {0x600, {0x00, 0x0a, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x68, 0x01}},
      {0x7f0, {0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x05, 0x00}},
      {0x800, {0x4e, 0x41, 0x4d, 0x45, 0x00, 0x21, 0x44, 0x45, 0x4c, 0x45, 0x54, 0x45, 0x44, 0x28, 0x29, 0x00}},
      {0xa00, {0x03, 0x00, 0x03, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xd7, 0x01, 0xff, 0xff}},
      {0xa10, {0x00, 0x00, 0x0f, 0x0f, 0x10, 0x04, 0x04, 0x03, 0x01, 0x00, 0x60, 0x02, 0x00, 0x60, 0x03, 0x00}},
      {0xa20, {0x64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0xbf0, {0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0x45, 0x54, 0x41, 0x41, 0x4c, 0x46, 0x41}},
  });
  // Every byte not listed above is zero.
  size_t nonzero = 0;
  // Counting every non-zero byte in the image and matching it against the listed non-zero count
  // catches any stray byte outside the rows. This works only because no two rows overlap.
  for (char c : image) nonzero += c != 0;
  EXPECT_EQ(nonzero, listed);
}

TEST(CdxPage, LeafRoundTripsAcrossKeyShapesAndRecordWidths) {
  // maxRec is the largest record number the encoder must hold, so it sets how wide the
  // record-number field has to be.
  struct Case { uint16_t keyLen; uint32_t maxRec; };
  // A fixed seed makes each run build the same pages, so a failure can be repeated.
  std::mt19937 rng(7);
  // Key widths go from 10 to 240, and maxRec goes from 3 up to about four billion, so narrow and
  // wide record fields are both tried.
  for (Case c : {Case{10, 3}, Case{13, 70000}, Case{23, 5000000}, Case{120, 1000000}, Case{240, 4000000000u}}) {
    SCOPED_TRACE(c.keyLen);
    LeafEncoder enc(c.keyLen, c.maxRec);
    Page in;
    in.keyLen = c.keyLen;
    // The first key is made from an all-blank previous key, so it may itself be blank.
    std::string prev(c.keyLen, ' ');
    uint32_t rec = 1;
    for (;;) {
      // Keys sharing prefixes, with blanks inside and at the end, and blank keys.
      std::string k = prev;
      // Bytes before from are kept, so each new key shares a prefix of random length with the one
      // before it.
      size_t from = rng() % c.keyLen;
      // Two of the five choices are blanks, which puts blanks both inside keys and at their ends.
      for (size_t i = from; i < c.keyLen; ++i) k[i] = "AB C "[rng() % 5];
      // A key that would sort below its predecessor is replaced by it, so keys never go down and
      // duplicates appear.
      if (k < prev) k = prev;
      // A repeated key must take a higher record number (1 to 3 more). A new key starts again at 1
      // to 100.
      if (k == prev) rec += 1 + rng() % 3; else rec = 1 + rng() % 100;
      // With maxRec 3, duplicates reach the cap after a few steps.
      rec = std::min(rec, c.maxRec);
      // Once the cap stops a duplicate's record number from rising, adding it would break (key,
      // recno) order, so the page ends there.
      if (k == prev && !in.recnos.empty() && rec <= in.recnos.back()) break;
      // The page is filled up to the first entry that Add refuses.
      if (!enc.Add(k.data(), rec)) break;
      in.keys += k;
      in.recnos.push_back(rec);
      prev = k;
    }
    ASSERT_GT(in.count(), 0u);
    uint8_t raw[kPageSize];
    // The encoder finishes a page that is both leaf and root, with no neighbours on either side.
    enc.Finish(kAttrLeaf | kAttrRoot, kNone, kNone, raw);
    Page out;
    // DecodePage returns an empty string on success, and 2560 is the file offset given for this
    // page.
    ASSERT_EQ(DecodePage(raw, 2560, c.keyLen, &out), "");
    EXPECT_EQ(out.keys, in.keys);
    EXPECT_EQ(out.recnos, in.recnos);
    // The whole-page encoder picks its widths from the page's own records.
    uint8_t raw2[kPageSize];
    ASSERT_TRUE(EncodeLeaf(out, raw2));
    Page again;
    ASSERT_EQ(DecodePage(raw2, 2560, c.keyLen, &again), "");
    EXPECT_EQ(again.keys, in.keys);
  }
}

TEST(CdxPage, DuplicateCountNeverReachesIntoThePreviousBlanks) {
  // After "AB" the key "AB C" must repeat 2 bytes and store " C".
  LeafEncoder enc(10, 10);
  ASSERT_TRUE(enc.Add(Pad("AB", 10).data(), 1));
  ASSERT_TRUE(enc.Add(Pad("AB C", 10).data(), 2));
  uint8_t raw[kPageSize];
  enc.Finish(3, kNone, kNone, raw);
  // The three bytes from offset 27 are read little-endian; the dup count is taken from bits 16 to
  // 19 and the trail count from bits 20 to 23.
  const uint32_t v = raw[27] | (raw[28] << 8) | (raw[29] << 16);
  // "AB C" and "AB" have three leading bytes in common, but the third is one of the earlier key's
  // trailing blanks. So dup is 2, trail is 6 (offsets 4 to 9), and only 10 - 2 - 6 = 2 bytes are
  // stored.
  EXPECT_EQ((v >> 16) & 0xF, 2u);          // dup
  EXPECT_EQ((v >> 20) & 0xF, 6u);          // trail
  // Key bytes fill the page backwards from its end: the later key's " C" sits just before the
  // first key's "AB".
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw) + 508, 4), " CAB");
}

TEST(CdxPage, DamagedPagesAreReportedNotDecoded) {
  const std::string keys = Pad("ALFA", 10) + Pad("BETA", 10) + Pad("BETA", 10);
  Page good;
  good.keyLen = 10;
  good.attr = 3;
  good.keys = keys;
  good.recnos = {1, 2, 3};
  uint8_t base[kPageSize];
  ASSERT_TRUE(EncodeLeaf(good, base));

  Page interior;
  interior.keyLen = 10;
  interior.attr = 1;
  interior.keys = keys.substr(0, 20);
  interior.recnos = {1, 2};
  // The two children sit at offsets 2560 and 3072, which are whole 512-byte blocks after the
  // header.
  interior.children = {2560, 3072};
  uint8_t ibase[kPageSize];
  EncodeInterior(interior, ibase);

  struct Case { const char* what; bool leaf; std::function<void(uint8_t*)> damage; };
  // Each case alters one field of a valid page so that just one rule is broken; the case name says
  // which rule.
  const std::vector<Case> cases = {
      {"attributes", true, [](uint8_t* p) { p[0] = 7; }},
      {"leaf count too large", true, [](uint8_t* p) { EncodeLE16(p + 2, 200); }},
      {"record mask not 2^R-1", true, [](uint8_t* p) { p[14] = 0x7F; }},
      {"dup mask not 2^D-1", true, [](uint8_t* p) { p[18] = 0x0E; }},
      {"widths exceed entry", true, [](uint8_t* p) { p[20] = 20; EncodeLE32(p + 14, 0xFFFFF); }},
      {"entry of 9 bytes", true, [](uint8_t* p) { p[23] = 9; }},
      {"free space", true, [](uint8_t* p) { EncodeLE16(p + 12, 100); }},
      {"dup + trail > L", true, [](uint8_t* p) { p[26] = 0xFF; }},
      {"keys out of order", true, [](uint8_t* p) { p[27] = 9; }},
      {"neighbour not a page", true, [](uint8_t* p) { EncodeLE32(p + 4, 1000); }},
      {"interior count", false, [](uint8_t* p) { EncodeLE16(p + 2, 28); }},
      {"interior empty", false, [](uint8_t* p) { EncodeLE16(p + 2, 0); }},
      {"child not a page", false, [](uint8_t* p) { EncodeBE32(p + 12 + 14, 3000); }},
      {"child in the header", false, [](uint8_t* p) { EncodeBE32(p + 12 + 14, 512); }},
      {"interior out of order", false, [](uint8_t* p) { p[12] = 'Z'; }},
  };
  for (const auto& c : cases) {
    uint8_t raw[kPageSize];
    // Each case starts from a fresh copy, so damage from earlier cases does not pile up.
    std::memcpy(raw, c.leaf ? base : ibase, kPageSize);
    c.damage(raw);
    Page out;
    // Any non-empty error string counts as a pass; the test does not check the exact wording.
    EXPECT_NE(DecodePage(raw, 2560, 10, &out), "") << c.what;
  }
}

}  // namespace
}  // namespace torv::storage::cdx
