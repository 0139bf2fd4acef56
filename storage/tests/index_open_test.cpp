// An index file written by another program may hold a key or condition this
// program cannot evaluate: opening it is an argument error for that file,
// and the file is left exactly as it was.
#include <gtest/gtest.h>

#include "storage/cdx_format.h"
#include "storage/cdx_header.h"
#include "storage/error.h"
#include "storage/index.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

TEST(IndexOpen, ExpressionsThisProgramCannotEvaluateAreArgumentErrorsAndNothingIsWritten) {
  TempDir dir;
  const std::string table = dir / "T.DBF", index = dir / "NAME.NTX";
  {
    auto t = Table::Create(table, {{"NAME", 'C', 10}});
    for (const char* name : {"b", "a"}) {
      t->Append();
      t->PutText(0, name);
    }
    t->Flush();
    Index::Create(index, *t, "", "NAME", "!DELETED()");
  }
  const std::vector<uint8_t> good = ReadAll(index);
  struct Case {
    const char* keyText;
    const char* forText;
  };
  const Case cases[] = {
      {"SOUNDEX(NAME)", "!DELETED()"},  // unknown function
      {"NAME + CITY", "!DELETED()"},    // unknown field
      {"NAME", "NAME = 'a'"},           // condition beyond DELETED()
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    cdx::Header tag;
    ASSERT_EQ(cdx::DecodeHeader(&bytes[cdx::kTagHeaderOffset], &tag), "");
    tag.keyText = c.keyText;
    tag.forText = c.forText;
    cdx::EncodeHeader(tag, &bytes[cdx::kTagHeaderOffset]);
    for (ShareMode share : {ShareMode::kShared, ShareMode::kExclusive}) {
      SCOPED_TRACE(std::string(c.keyText) + " FOR " + c.forText + (share == ShareMode::kShared ? ", shared" : ""));
      WriteAll(index, bytes);
      {
        auto t = Table::Open(table, share, false);
        try {
          Index::Open(index, *t);
          ADD_FAILURE() << "opened";
        } catch (const StorageError& e) {
          EXPECT_EQ(e.info().genCode, kGenArg);
          EXPECT_EQ(e.info().fileName, index);
          EXPECT_EQ(e.info().operation, "open");
        }
      }
      EXPECT_EQ(ReadAll(index), bytes) << "the index file was written";
    }
  }
}

}  // namespace
}  // namespace torv::storage
