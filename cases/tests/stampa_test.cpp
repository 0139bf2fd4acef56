// The case print-out, started from the real case list and read back from
// the pages it recorded, line by line and column by column.
#include "cases/stampa.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cases/pratiche.h"
#include "toolkit/testing/page_reader.h"
#include "toolkit/testing/print_fixture.h"
#include "util/date.h"
#include "util/gui/qtext.h"

namespace torv::cases {
namespace {

using testing::AsDialog;
using testing::Browse;
using testing::Click;
using toolkit::TDialog;
using Strings = std::vector<std::string>;

// Drives the case print from the modal case list and compares what the preview drew against
// expected text, page by page. The fixture seeds two cases in PRATICHE and two registry cards in
// SCHEDE, which are matched by RAGSOC to a case's client and opposing party. PrintFromList picks a
// row, clicks the print control and returns the captured pages. Expected layouts are lists of
// "line column text" strings, built in order with Header, NoteLayout and Concat. kPrint is the id
// of the control clicked to print.
constexpr int kPrint = 205;

// Pads a case number to the 10 characters of the CODICE field, so it matches the stored codes and
// the PRACOD key used by Seek.
std::string Code(int n) { return PadLeft(std::to_string(n), 10); }
// Fields are stored as CP1252 bytes, while the expected layouts stay in UTF-8 and are compared
// with the text read back from the pages.
std::string W(const char* utf8) { return Utf8ToCp1252(utf8); }

// `n` notes "Nota k." as paragraphs of their own.
std::string NoteLines(const std::string& what, int n) {
  std::string out;
  // Each note ends in CRLF, so it becomes a paragraph of its own: NoteLines("Nota", 2) gives "Nota
  // 1.\r\nNota 2.\r\n".
  for (int k = 1; k <= n; ++k) out += what + " " + std::to_string(k) + ".\r\n";
  return out;
}

// "line column text" for the notes `from` to `to`, from `line` on.
Strings NoteLayout(const std::string& what, int from, int to, int line) {
  Strings out;
  // Gives one entry per note at column 5, one line each: NoteLayout("Nota", 1, 39, 21) runs from
  // "21 5 Nota 1." to "59 5 Nota 39.".
  for (int k = from; k <= to; ++k) out.push_back(std::to_string(line++) + " 5 " + what + " " + std::to_string(k) + ".");
  return out;
}

Strings Concat(std::initializer_list<Strings> parts) {
  Strings out;
  // Order is kept, because EXPECT_EQ on the vectors compares them entry by entry.
  for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class CasePrintTest : public testing::PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    // Case 1 has no notes and, until a test adds one, no card for either party. Case 2 fills every
    // field except APERTA_IL and carries 50 note lines, more than page one can hold.
    Add("PRATICHE", {{"CODICE", Code(1)}, {"CLIENTE", std::string("ALFA SPA")}, {"CONTROP", std::string("BETA")},
                     {"OGGETTO", std::string("Recupero crediti")}});
    Add("PRATICHE", {{"CODICE", Code(2)},
                     {"CLIENTE", W("ROSSI MARIO")},
                     {"CONTROP", W("CONDOMINIO VIA ROMA 5")},
                     {"OGGETTO", W("Risarcimento danni per infiltrazioni nell'unità")},
                     {"FORO", W("Tribunale di Bergamo")},
                     {"SEZIONE", W("II")},
                     {"MAGISTRATO", W("Dott.ssa Esposito")},
                     {"RUOLO", W("1290/2026")},
                     {"CORRISP", W("AVV. GRECO LUCIA")},
                     {"NOTE", W("Udienza di precisazione delle conclusioni già fissata.\r\n") +
                                  NoteLines(W("Nota"), 49)}});
    // This card has 12 note lines and a birth date, which prints as 05/03/70.
    AddParty("ROSSI MARIO", {{"DESCR1", W("Rossi Mario")},
                             {"DESCR2", W("detto Mariolino")},
                             {"INDIRIZZO", W("Via Garibaldi 12")},
                             {"LOCALITA", W("Città di Castello")},
                             {"CAP", W("06012")},
                             {"NATO_A", W("Perugia")},
                             {"NATO_IL", Date::FromYmd(1970, 3, 5)},
                             {"P_IVA", W("RSSMRA70C05G478X")},
                             {"TELEFONO", W("075 8551234")},
                             {"NOTE", NoteLines(W("Appunto"), 12)}});
    // DESCR4 is blank, and NATO_IL, TELEFONO and NOTE are left out, so those labels print with no
    // value.
    AddParty("CONDOMINIO VIA ROMA 5", {{"DESCR1", W("Condominio di Via Roma 5")},
                                       {"DESCR2", W("c/o Studio Amministrazioni Lè")},
                                       {"DESCR3", W("amm. rag. Bonetti")},
                                       {"DESCR4", W("")},
                                       {"INDIRIZZO", W("Via Roma 5")},
                                       {"LOCALITA", W("Bergamo")},
                                       {"CAP", W("24121")},
                                       {"P_IVA", W("95012340167")}});
  }
  static void AddParty(const std::string& id, testing::Record fields) {
    // The id also serves as RAGSOC, the key field of the SCHEDE index.
    fields["RAGSOC"] = W(id.c_str());
    Add("SCHEDE", fields);
  }
  // Prints the case on row `row` (from 0) of the case list, which is by
  // client, and checks the list is still on it afterwards.
  testing::DrawnPages PrintFromList(int row) {
    // Created before PRATICHE() runs, so it is already in place when the print reaches the
    // preview.
    testing::PreviewCapture capture;
    testing::WhenModal([&](QWidget* w) {
      TDialog* d = AsDialog(w);
      // Home comes first so that `row` counts from the top. Under the PRACLI key, row 0 is ALFA
      // SPA and row 1 is ROSSI MARIO.
      QTest::keyClick(Browse(d), Qt::Key_Home);
      for (int i = 0; i < row; ++i) QTest::keyClick(Browse(d), Qt::Key_Down);
      data::WorkArea& cases = Browse(d)->workArea();
      // The record number is taken before printing, so the check afterwards can show that printing
      // did not move the list.
      const uint32_t record = cases.Recno();
      Click(d, kPrint);
      EXPECT_EQ(cases.Recno(), record) << "the list stays on its case";
      // The list's work area must also be the current one again after the print.
      EXPECT_EQ(data::WorkAreas::Get().Current().number(), cases.number());
      Click(d, 201);
    });
    // Runs the case list; the callback above acts on its dialog once the dialog is shown modally.
    PRATICHE();
    EXPECT_EQ(capture.previews, 1);
    return capture.pages;
  }
  static Strings Header(int page) {
    return {"1 1 STAMPA PRATICA", "1 40c " + Date::Today().ToText(), "1 79r PAG. " + std::to_string(page)};
  }
};

TEST_F(CasePrintTest, TheCaseOnPageOneAndItsPartiesOnPageTwo) {
  testing::NextScreenshot() = "print-case";
  const testing::DrawnPages pages = PrintFromList(1);
  // Guards the Layout(1) and Layout(2) calls below.
  ASSERT_EQ(pages.pages.size(), 2u) << "always exactly two pages";
  // Labels bold at the margin (column 5 of the page), values at 22 from it.
  const Strings page1 = pages.Layout(1);
  const Strings expected1 = Concat({Header(1),
                                    {"5 5 *CLIENTE:", "5 27 ROSSI MARIO",
                                     "6 5 *CONTROPARTE:", "6 27 CONDOMINIO VIA ROMA 5",
                                     "7 5 *OGGETTO:", "7 27 Risarcimento danni per infiltrazioni nell'unità",
                                     "9 5 *FORO:", "9 27 Tribunale di Bergamo",
                                     "10 5 *SEZIONE:", "10 27 II",
                                     "11 5 *MAGISTRATO:", "11 27 Dott.ssa Esposito",
                                     "12 5 *RUOLO:", "12 27 1290/2026",
                                     "14 5 *CORRISPONDENTE:", "14 27 AVV. GRECO LUCIA",
                                     "16 5 *APERTA IL:",  // an empty date: 8 blanks
                                     "18 5 *NOTE:",
                                     "20 5 Udienza di precisazione delle conclusioni già fissata."},
                                    NoteLayout("Nota", 1, 39, 21)});
  EXPECT_EQ(page1, expected1) << "the first 40 of the 50 note lines";
  const Strings expected2 = Concat({Header(2),
                                    {"5 5 *CLIENTE:", "5 27 ROSSI MARIO",
                                     "7 5 *RAGIONE SOCIALE:", "7 27 Rossi Mario", "8 27 detto Mariolino",
                                     "12 5 *INDIRIZZO:", "12 27 Via Garibaldi 12",
                                     "13 5 *LOCALITA':", "13 27 Città di Castello", "13 60 *C.A.P.:", "13 66 06012",
                                     "14 5 *NATO A:", "14 27 Perugia", "14 60 *IL:", "14 66 05/03/70",
                                     "15 5 *COD.FIS./P.IVA:", "15 27 RSSMRA70C05G478X",
                                     "16 5 *TELEFONO:", "16 27 075 8551234",
                                     "18 5 *NOTE:"},
                                    NoteLayout("Appunto", 1, 10, 20),
                                    {"33 5 *CONTROPARTE:", "33 27 CONDOMINIO VIA ROMA 5",
                                     "35 5 *RAGIONE SOCIALE:", "35 27 Condominio di Via Roma 5",
                                     "36 27 c/o Studio Amministrazioni Lè", "37 27 amm. rag. Bonetti",
                                     "40 5 *INDIRIZZO:", "40 27 Via Roma 5",
                                     "41 5 *LOCALITA':", "41 27 Bergamo", "41 60 *C.A.P.:", "41 66 24121",
                                     "42 5 *NATO A:", "42 60 *IL:",
                                     "43 5 *COD.FIS./P.IVA:", "43 27 95012340167",
                                     "44 5 *TELEFONO:",
                                     "46 5 *NOTE:"}});
  EXPECT_EQ(pages.Layout(2), expected2) << "the first 10 of the 12 party note lines";
}

TEST_F(CasePrintTest, AClientMissingFromTheRegistryPrintsLabelsOnly) {
  // Row 0 is case 1, ALFA SPA against BETA, and neither party has a card in SCHEDE.
  const testing::DrawnPages pages = PrintFromList(0);
  ASSERT_EQ(pages.pages.size(), 2u);
  // Builds one "line column label" entry, at column 5 unless another column is given.
  auto at = [](int r, const char* label, int column = 5) {
    return std::to_string(r) + " " + std::to_string(column) + " " + label;
  };
  // Without notes the block ends on the empty line after "NOTE:" (r + 14);
  // the opposing party's, missing too, starts three lines after it.
  Strings expected = Header(2);
  // Row 5 starts the client's block and row 23 the opposing party's; both blocks use the same
  // offsets from r.
  for (int r : {5, 23}) {
    expected.push_back(at(r, r == 5 ? "*CLIENTE:" : "*CONTROPARTE:"));
    const Strings rest = {at(r + 2, "*RAGIONE SOCIALE:"), at(r + 7, "*INDIRIZZO:"), at(r + 8, "*LOCALITA':"),
                          at(r + 8, "*C.A.P.:", 60),      at(r + 9, "*NATO A:"),    at(r + 9, "*IL:", 60),
                          at(r + 10, "*COD.FIS./P.IVA:"), at(r + 11, "*TELEFONO:"), at(r + 13, "*NOTE:")};
    expected.insert(expected.end(), rest.begin(), rest.end());
  }
  EXPECT_EQ(pages.Layout(2), expected);
}

TEST_F(CasePrintTest, MemosOfAnyShapeStayBetweenTheMarginsAndLongParagraphsAreJustified) {
  const std::string paragraph =
      W("La parte attrice lamenta infiltrazioni d'acqua provenienti dal lastrico solare condominiale, "
        "con danni all'intonaco, agli arredi e all'impianto elettrico dell'unità immobiliare sottostante, "
        "accertati dal perito nominato.");
  // One memo holding a long paragraph to be justified, control bytes, a lone CR, a 300-character
  // word and raw single-byte letters, each in its own CRLF paragraph.
  const std::string odd = paragraph + "\r\n" + "campo\x01" "con\x02" "controllo\ttab\x1b" + "\r\n" +
                          "ritorno\rsenza a capo" + "\r\n" + std::string(300, 'X') + "\r\n" +
                          "citt\x85 perch\x8A caff\x82 cos\x8D per\x95 pi\x97";  // the DOS code page
  {
    data::ScopedTable t("PRATICHE", {"PRACOD"});
    t.Select();
    data::Protected([&] {
      // Case 1 is found by its padded code under PRACOD. The write is locked, committed and
      // unlocked in that order, inside Protected.
      ASSERT_TRUE(t->Seek(Code(1)));
      data::DBLOCK(false);
      t->Put("NOTE", odd);
      data::DBCOMMIT();
      data::DBUNLOCK();
    });
  }
  // The same memo goes on a new card for the client, so page two is checked as well.
  AddParty("ALFA SPA", {{"DESCR1", W("Alfa S.p.A.")}, {"NOTE", odd}});
  const testing::DrawnPages pages = PrintFromList(0);
  ASSERT_EQ(pages.pages.size(), 2u);
  int justified = 0;
  for (const testing::DrawnText& t : pages.Texts()) {
    SCOPED_TRACE(t.text);
    EXPECT_GE(t.column, 1);
    EXPECT_LE(t.right, t.line < 2 ? 79.01 : 75.01) << "past the margin on page " << t.page << " line " << t.line;
    EXPECT_LT(t.line, 64);
    // A justifyExtra above zero marks a line that was widened to fill the margin.
    if (t.item->justifyExtra > 0) {
      ++justified;
      EXPECT_NEAR(t.right, 75, 0.01) << "a justified line fills the space between the margins";
    }
  }
  EXPECT_GE(justified, 2 * 2) << "the paragraph's lines but its last, on both pages";
  EXPECT_TRUE(pages.Find("città perchè caffé così però più")) << "accented letters of the DOS code page";
  // \x01, \x02, the tab and \x1b are each expected as one blank, which is why the text ends in a
  // space.
  EXPECT_TRUE(pages.Find("campo con controllo tab ")) << "control characters print as blanks";
  // The bare CR inside the line is also expected as a blank, not as a line break.
  EXPECT_TRUE(pages.Find("ritorno senza a capo"));
  std::string word;  // the 300-character word, cut hard at the margin but whole
  for (const testing::DrawnText& t : pages.Texts())
    if (t.page == 1 && t.text.starts_with("XXX")) word += t.text;
  EXPECT_EQ(word, std::string(300, 'X'));
}

TEST_F(CasePrintTest, ARegistryThatCannotBeOpenedLeavesPageTwoWithWhatWasPrinted) {
  // Closes every work area first, so nothing is using SCHEDE.DBF when the file is deleted.
  data::CLOSEALL();
  std::filesystem::remove("SCHEDE.DBF");
  const testing::DrawnPages pages = PrintFromList(1);
  ASSERT_EQ(pages.pages.size(), 2u) << "the page and the document are still ended";
  ASSERT_FALSE(pages.Layout(1).empty());
  EXPECT_EQ(pages.Layout(1).back(), "59 5 Nota 39.") << "the case's page is whole";
  // Page two is ended with nothing drawn on it, not even its header.
  EXPECT_EQ(pages.Layout(2), Strings{});
  ASSERT_EQ(ui_.Messages().size(), 1u) << "the error is reported";
  EXPECT_NE(ui_.Messages()[0].find("SCHEDE"), std::string::npos) << ui_.Messages()[0];
}

}  // namespace
}  // namespace torv::cases
