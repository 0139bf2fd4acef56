// Table and memo files crossing between the engine and dbf_tool.py, an
// independent reader and writer written from the byte layout alone: what the
// engine writes must read back there value for value, and a table laid out
// the way another program writes it (32-byte memo blocks, a 512-byte memo
// header, a header ended by 0x0D alone, block numbers with leading zeros)
// must open, read, change and pack here.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "storage/memo_file.h"
#include "storage/table.h"
#include "storage/tests/run_python.h"
#include "storage/tests/temp_dir.h"

namespace torv::storage {
namespace {

using testing::TempDir;

class TableInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HavePython()) GTEST_SKIP() << "no python3 to run dbf_tool.py";
  }
};

// Runs dbf_tool.py; its output (stderr included) and exit status.
std::string Tool(const std::string& args, int* status) { return testing::RunPython("dbf_tool.py", args, status); }

std::string ReadWithTool(const std::string& table) {
  int status = -1;
  std::string out = Tool("read '" + table + "'", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// One record line of dbf_tool.py's output.
std::string Record(int recno, bool deleted, const std::vector<std::string>& values) {
  std::string out = "record\t" + std::to_string(recno) + (deleted ? "\tdeleted" : "\tlive");
  for (const auto& v : values) out += "\t" + v;
  return out;
}

uint32_t Blocks(size_t textLength, uint32_t blockSize) {
  return static_cast<uint32_t>((8 + textLength + blockSize - 1) / blockSize);
}

// Windows-1252 text as the engine stores it, and as dbf_tool.py prints it.
const std::string kLong1252 = std::string(
    "Atto di citazione notificato il 3 aprile; costituzione entro venti giorni prima dell'udienza.\r\n"
    "Societ\xe0 attrice: chiede il pagamento di \x80 12.400,00 pi\xf9 interessi.");
const std::string kLongShown =
    "Atto di citazione notificato il 3 aprile; costituzione entro venti giorni prima dell'udienza.\\r\\n"
    "Società attrice: chiede il pagamento di € 12.400,00 più interessi.";
const std::string kOggetto = std::string(290, '.') + "fine";

struct EngineRow {
  bool deleted;
  std::string cliente;
  std::optional<double> importo;
  std::string aperta;
  std::optional<bool> chiusa;
  std::vector<std::string> memos;  // put one after the other: the last one stays
  std::string oggetto;
  std::vector<std::string> shown;  // the values dbf_tool.py must print
};

TEST_F(TableInterop, EngineTableReadByIndependentReader) {
  const std::vector<EngineRow> rows = {
      {false, "Societ\xe0 Rossi & C.", 123.45, "20240517", true, {"Prima nota"}, "Ricorso per decreto ingiuntivo",
       {"Società Rossi & C.", "123.45", "20240517", "T", "Prima nota", "Ricorso per decreto ingiuntivo"}},
      {true, "Bianchi perch\xe9", -0.5, "20231231", false, {kLong1252}, kOggetto,
       {"Bianchi perché", "-0.50", "20231231", "F", kLongShown, kOggetto}},
      {false, "", std::nullopt, "", std::nullopt, {}, "", {"", "", "", "?", "", ""}},
      // Replaced by a shorter text: rewritten in its old blocks.
      {false, "Verdi", 1234567.89, "19991231", true, {kLong1252, "Breve"}, "",
       {"Verdi", "1234567.89", "19991231", "T", "Breve", ""}},
      // Replaced by a longer text: moves to new blocks.
      {false, "Neri", 0.0, "20000229", false, {"Breve", kLong1252}, "",
       {"Neri", "0.00", "20000229", "F", kLongShown, ""}},
      {false, "Gialli", -12.3, "", true, {"Da togliere", ""}, "", {"Gialli", "-12.30", "", "T", "", ""}},
  };
  TempDir dir;
  auto t = Table::Create(dir / "PRATICHE.DBF", {{"CLIENTE", 'C', 30}, {"IMPORTO", 'N', 10, 2}, {"APERTA", 'D', 8},
                                                 {"CHIUSA", 'L', 1}, {"NOTE", 'M', 10}, {"OGGETTO", 'C', 300}});
  // Where each memo must land, following the allocation rules of the format.
  uint32_t nextFree = kMemoCreateSize / kMemoBlockSize;
  std::vector<std::string> expected = {"table\tversion f5\trecords " + std::to_string(rows.size()),
                                       "field\tCLIENTE\tC\t30\t0", "field\tIMPORTO\tN\t10\t2",
                                       "field\tAPERTA\tD\t8\t0",   "field\tCHIUSA\tL\t1\t0",
                                       "field\tNOTE\tM\t10\t0",    "field\tOGGETTO\tC\t300\t0"};
  for (const EngineRow& r : rows) {
    t->Append();
    if (!r.cliente.empty()) t->PutText(0, r.cliente);
    if (r.importo) t->PutNumber(1, *r.importo);
    if (!r.aperta.empty()) t->PutDate(2, r.aperta);
    if (r.chiusa) t->PutLogical(3, *r.chiusa);
    std::string held;
    for (const std::string& m : r.memos) {
      t->PutMemo(4, m);
      if (!m.empty() && (held.empty() || Blocks(m.size(), 64) > Blocks(held.size(), 64)))
        nextFree += Blocks(m.size(), 64);
      held = m;
    }
    if (!r.oggetto.empty()) t->PutText(5, r.oggetto);
    if (r.deleted) t->Delete();
    t->Flush();
    expected.push_back(Record(static_cast<int>(t->Recno()), r.deleted, r.shown));
  }
  t->Close();
  expected.insert(expected.begin() + 7, "memo\tPRATICHE.DBT\tblocksize 64\tnextfree " + std::to_string(nextFree));

  EXPECT_EQ(ReadWithTool(dir / "PRATICHE.DBF"), Lines(expected));
  EXPECT_EQ(std::filesystem::file_size(dir / "PRATICHE.DBT"), uint64_t(nextFree) * 64);

  // The reader finds the memo file under the name other programs give it.
  std::filesystem::rename(dir / "PRATICHE.DBT", dir / "pratiche.fpt");
  expected[7] = "memo\tpratiche.fpt\tblocksize 64\tnextfree " + std::to_string(nextFree);
  EXPECT_EQ(ReadWithTool(dir / "PRATICHE.DBF"), Lines(expected));

  // And it is no lenient reader: a memo cut by the end of the file is refused.
  std::filesystem::resize_file(dir / "pratiche.fpt", kMemoCreateSize + 64 + 20);
  int status = -1;
  const std::string out = Tool("read '" + (dir / "PRATICHE.DBF") + "'", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("runs past the end of the file"), std::string::npos) << out;
}

// The fixed content of `dbf_tool.py write`, as the engine must read it.
const std::string kForeignLong1252 =
    "Udienza del 12 marzo: il giudice rinvia perch\xe9 manca la perizia.\r\n"
    "Societ\xe0 convenuta contumace; spese \x80 1.250,00.\r\n"
    "Prossima udienza da fissare.";
const std::string kForeignLongShown =
    "Udienza del 12 marzo: il giudice rinvia perché manca la perizia.\\r\\n"
    "Società convenuta contumace; spese € 1.250,00.\\r\\n"
    "Prossima udienza da fissare.";

struct ForeignRow {
  bool deleted;
  std::string cliente;
  std::optional<double> importo;
  std::string aperta;        // 8 blanks when empty
  std::optional<bool> chiusa;  // nullopt: blank
  std::string note;
};

const std::vector<ForeignRow> kForeignRows = {
    {false, "Societ\xe0 Rossi & C.", 123.45, "20240517", true, "Prima nota"},
    {true, "Bianchi perch\xe9", -0.5, "20231231", false, kForeignLong1252},
    {false, "", std::nullopt, "        ", std::nullopt, ""},
    {false, "Verdi Caff\xe8", 1234567.89, "19991231", true, "Tab\there \\ end"},  // stored as `y`, block 0000000022
    {false, "Neri", 0.0, "20000229", false, ""},                                   // `n`, block 0000000000
};

std::string WriteForeignTable(const TempDir& dir) {
  int status = -1;
  const std::string path = dir / "CAUSE.DBF";
  const std::string out = Tool("write '" + path + "'", &status);
  EXPECT_EQ(status, 0) << out;
  return path;
}

TEST_F(TableInterop, IndependentWriterTableReadByEngine) {
  TempDir dir;
  auto t = Table::Open(WriteForeignTable(dir), ShareMode::kShared, true);
  const std::vector<Field> fields = {{"CLIENTE", 'C', 30, 0, 1}, {"IMPORTO", 'N', 10, 2, 31}, {"APERTA", 'D', 8, 0, 41},
                                     {"CHIUSA", 'L', 1, 0, 49},  {"NOTE", 'M', 10, 0, 50}};
  ASSERT_EQ(t->fields().size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = t->fields()[i];
    EXPECT_EQ(f.name, fields[i].name);
    EXPECT_EQ(f.type, fields[i].type) << f.name;
    EXPECT_EQ(f.length, fields[i].length) << f.name;
    EXPECT_EQ(f.decimals, fields[i].decimals) << f.name;
    EXPECT_EQ(f.offset, fields[i].offset) << f.name;
  }
  ASSERT_TRUE(t->hasMemo());
  EXPECT_EQ(t->memo()->blockSize(), 32u);
  ASSERT_EQ(t->RecordCount(), kForeignRows.size());
  for (uint32_t recno = 1; recno <= kForeignRows.size(); ++recno) {
    SCOPED_TRACE("record " + std::to_string(recno));
    const ForeignRow& r = kForeignRows[recno - 1];
    t->Go(recno);
    EXPECT_EQ(t->Deleted(), r.deleted);
    EXPECT_EQ(t->GetText(0), r.cliente + std::string(30 - r.cliente.size(), ' '));
    EXPECT_EQ(t->IsBlank(1), !r.importo);
    EXPECT_DOUBLE_EQ(t->GetNumber(1), r.importo.value_or(0));
    EXPECT_EQ(t->GetDate(2), r.aperta);
    EXPECT_EQ(t->IsBlank(3), !r.chiusa);
    EXPECT_EQ(t->GetLogical(3), r.chiusa.value_or(false));
    EXPECT_EQ(t->GetMemo(4), r.note);
  }
}

TEST_F(TableInterop, EngineChangesAndPacksIndependentWriterTable) {
  TempDir dir;
  const std::string path = WriteForeignTable(dir);
  const std::string replaced(60, 'R');  // 3 blocks of 32: moves past the stored memos
  {
    auto t = Table::Open(path, ShareMode::kExclusive, false);
    t->Go(1);
    t->PutMemo(4, replaced);
    t->Go(4);
    t->PutMemo(4, "Visto");  // fits the old block: rewritten in place
    t->Append();
    t->PutText(0, "Nuova societ\xe0");
    t->PutNumber(1, 7);
    t->PutDate(2, "20250102");
    t->PutLogical(3, true);
    t->PutMemo(4, "Nuova pratica");
    t->Close();
  }
  const std::vector<std::string> head = {"field\tCLIENTE\tC\t30\t0", "field\tIMPORTO\tN\t10\t2", "field\tAPERTA\tD\t8\t0",
                                         "field\tCHIUSA\tL\t1\t0", "field\tNOTE\tM\t10\t0"};
  const std::vector<std::string> rec1 = {"Società Rossi & C.", "123.45", "20240517", "T", replaced};
  const std::vector<std::string> rec2 = {"Bianchi perché", "-0.50", "20231231", "F", kForeignLongShown};
  const std::vector<std::string> rec3 = {"", "", "", "?", ""};
  const std::vector<std::string> rec4 = {"Verdi Caffè", "1234567.89", "19991231", "T", "Visto"};
  const std::vector<std::string> rec5 = {"Neri", "0.00", "20000229", "F", ""};
  const std::vector<std::string> rec6 = {"Nuova società", "7.00", "20250102", "T", "Nuova pratica"};

  // The other writer's memos end at block 23; the two new memos follow.
  std::vector<std::string> expected = {"table\tversion f5\trecords 6"};
  expected.insert(expected.end(), head.begin(), head.end());
  expected.push_back("memo\tCAUSE.DBT\tblocksize 32\tnextfree " + std::to_string(23 + 3 + 1));
  for (const auto& line : {Record(1, false, rec1), Record(2, true, rec2), Record(3, false, rec3),
                           Record(4, false, rec4), Record(5, false, rec5), Record(6, false, rec6)})
    expected.push_back(line);
  EXPECT_EQ(ReadWithTool(path), Lines(expected));

  // A pack keeps the other writer's header layout and builds a memo file of
  // this program's own: 64-byte blocks from block 16.
  {
    auto t = Table::Open(path, ShareMode::kExclusive, false);
    t->Pack();
    t->Close();
  }
  expected = {"table\tversion f5\trecords 5"};
  expected.insert(expected.end(), head.begin(), head.end());
  expected.push_back("memo\tCAUSE.DBT\tblocksize 64\tnextfree " + std::to_string(16 + 2 + 1 + 1));
  for (const auto& line : {Record(1, false, rec1), Record(2, false, rec3), Record(3, false, rec4),
                           Record(4, false, rec5), Record(5, false, rec6)})
    expected.push_back(line);
  EXPECT_EQ(ReadWithTool(path), Lines(expected));
}

}  // namespace
}  // namespace torv::storage
