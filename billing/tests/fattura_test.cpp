// The invoice of the billing run, started from the real fee note list and
// read back from the pages it recorded, line by line and column by column.
#include "billing/fattura.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "billing/tests/billing_fixture.h"
#include "toolkit/testing/page_reader.h"
#include "toolkit/testing/print_fixture.h"

namespace torv::billing::testing {
namespace {

// Id of the "&Stampa" button on the fee note list; PrintFromList clicks it inside OnList, which
// starts the billing run on the list's case.
constexpr int kPrint = 205;

// Table text is stored in Windows-1252, so UTF-8 literals such as "Già fatturata" are converted
// before Add and AddLine write them and before they are compared with Lines().
std::string W(const char* utf8) { return Utf8ToCp1252(utf8); }

// Joins the heading rows, Item rows and Totals rows into one list in the given order, since Layout
// is compared as an ordered list of texts.
Strings Concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class InvoiceTest : public PrintTestOf<BillingTest> {
 protected:
  void SetUp() override {
    PrintTestOf<BillingTest>::SetUp();
    // Only the client of case 1 gets a registry card, so case 2 shows how an invoice looks for a
    // client missing from the registry.
    Add("SCHEDE", {{"RAGSOC", W("ROSSI MARIO")},
                   {"INTESTAZ", W("Egregio Signor")},
                   {"DESCR1", W("Rossi Mario")},
                   {"DESCR2", W("titolare della ditta individuale")},
                   {"DESCR3", W("Officina Meccanica Rossi")},
                   {"DESCR4", W("di Rossi Mario & C.")},
                   {"INDIRIZZO", W("Via Garibaldi 12")},
                   {"CAP", W("24121")},
                   {"LOCALITA", W("Bergamo")},
                   {"P_IVA", W("01234567890")}});
    // Replaces the fixture's N1, so the invoice prints number 41 and the counter is expected at 42
    // afterwards.
    WriteSettings("[Vars]\r\nCFG_FAT=N41\r\nCFG_IVA=N22\r\n");
  }
  // Bills case `code` with "&Stampa" of its fee note list.
  DrawnPages PrintFromList(int code) {
    // The capture must exist before the list opens, so that the preview the run shows is recorded
    // as drawn pages.
    PreviewCapture capture;
    // OnList closes the list after the click if it is still visible, and checks that only the case
    // table is left open.
    OnList(code, [](toolkit::TDialog* d) { Click(d, kPrint); });
    EXPECT_EQ(capture.previews, 1);
    EXPECT_EQ(PrintMargin(), 5) << "the margin is restored";
    return capture.pages;
  }
  // The texts of an item line from column 10 of the page (the margin).
  static Strings Item(int line, const std::string& what, const std::string& amount, bool taxable = true) {
    // Each text is "line column text"; an empty amount adds no amount text, as for a zero-amount
    // line, and the N at column 69 appears only for a line not subject to VAT.
    const std::string at = std::to_string(line) + " ";
    Strings out = {at + "10 " + what};
    if (!amount.empty()) out.push_back(at + "68r " + amount);
    if (!taxable) out.push_back(at + "69 N");
    return out;
  }
  // The totals from the line `line` of TOTALE.
  static Strings Totals(int line, const std::string& total, const std::string& taxable, const std::string& vat,
                        const std::string& invoice, int rate = 22) {
    auto at = [line](int offset, const std::string& label, const std::string& amount) {
      const std::string l = std::to_string(line + offset);
      return Strings{l + " 10 *" + label, l + " 68r " + amount};
    };
    return Concat({at(0, "TOTALE", total), at(2, "TOTALE IMPONIBILE", taxable),
                   at(3, "IVA " + std::to_string(rate) + "%", vat), at(5, "TOTALE FATTURA", invoice)});
  }
};

TEST_F(InvoiceTest, TheAddressInTheWindowThenNumberTaxIdSubjectItemsAndTotals) {
  NextScreenshot() = "print-invoice";
  // The billed line, and the line of case 2, must not reach the invoice; the zero-amount line is
  // printed without an amount.
  AddLine(1, {W("Studio della controversia"), 1200, true});
  AddLine(1, {W("Già fatturata"), 999, true, true});
  AddLine(1, {W("Spese di notifica"), 23.5, false});
  AddLine(1, {W("Redazione atto di citazione"), 0, true});  // no amount shown
  AddLine(2, {W("Altra pratica"), 10, true});
  const DrawnPages pages = PrintFromList(1);
  ASSERT_EQ(pages.pages.size(), 1u);
  // Taxable 1.200,00: VAT 264,00; with 23,50 not subject to VAT, 1.487,50.
  const Strings expected = Concat({
      {"13 40 Egregio Signor", "14 40 Rossi Mario", "15 40 titolare della ditta individuale",
       "16 40 Officina Meccanica Rossi", "17 40 di Rossi Mario & C.", "18 40 Via Garibaldi 12", "19 40 24121 Bergamo",
       "24 10 *FATTURA N. +41", "26 10 *PARTITA IVA: +01234567890", "28 10 *OGGETTO: +Sfratto per morosità",
       "32 10 *PRESTAZIONE", "32 62 *IMPORTO"},
      Item(34, "Studio della controversia", "1.200,00"),
      Item(35, "Spese di notifica", "23,50", false),
      Item(36, "Redazione atto di citazione", ""),
      Totals(38, "1.223,50", "1.200,00", "264,00", "1.487,50"),
  });
  EXPECT_EQ(pages.Layout(1), expected) << "no footer on a one-page invoice";

  std::vector<double> rules;
  for (const auto& item : pages.pages[0].items)
    if (const auto* l = std::get_if<toolkit::PageLine>(&item)) rules.push_back(l->line.y1() / pages.LineHeight());
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_NEAR(rules[0], 33, 0.05) << "under the headings";
  EXPECT_NEAR(rules[1], 38, 0.05) << "under the empty line after the items";

  // The number on paper is the one taken, the counter moved on, exactly
  // the printed lines are billed.
  EXPECT_EQ(Settings(), "[Vars]\r\nCFG_FAT=N42\r\nCFG_IVA=N22\r\n");
  // The zero-amount line and the VAT-free line are billed too; the line billed earlier stays
  // billed and case 2 is untouched.
  EXPECT_EQ(Lines(), (Strings{"1|Studio della controversia|1.200,00|x|x", W("1|Già fatturata|999,00|x|x"),
                              "1|Spese di notifica|23,50||x", "1|Redazione atto di citazione||x|x",
                              "2|Altra pratica|10,00|x|"}));
}

TEST_F(InvoiceTest, AClientMissingFromTheRegistryGetsATaxCodeLabelAndNoAddress) {
  AddLine(2, {W("Ricorso per separazione"), 800, true});
  // A rate of N0 gives VAT 0,00 and "IVA 0%" in the totals.
  WriteSettings("[Vars]\r\nCFG_FAT=N7\r\nCFG_IVA=N0\r\n");
  const DrawnPages pages = PrintFromList(2);
  ASSERT_EQ(pages.pages.size(), 1u);
  // The empty street and postal-code lines (13 and 14) show nothing.
  const Strings expected = Concat({
      {"19 10 *FATTURA N. +7", "21 10 *CODICE FISCALE:", "23 10 *OGGETTO: +Separazione", "27 10 *PRESTAZIONE",
       "27 62 *IMPORTO"},
      Item(29, "Ricorso per separazione", "800,00"),
      Totals(31, "800,00", "800,00", "0,00", "800,00", 0),
  });
  EXPECT_EQ(pages.Layout(1), expected);
}

TEST_F(InvoiceTest, ItemsReachingLine53GoOnOnPageTwoWithFootersOnBoth) {
  // Every fifth item, 5, 10, 15, 20 and 25, is not subject to VAT.
  for (int i = 1; i <= 25; ++i) AddLine(1, {W("Udienza n. ") + std::to_string(i), 100, i % 5 != 0});
  const DrawnPages pages = PrintFromList(1);
  ASSERT_EQ(pages.pages.size(), 2u);
  Strings first = pages.Layout(1), second = pages.Layout(2);
  ASSERT_GE(first.size(), 3u);
  // Items 1 to 20 on lines 34 to 53, item 21 opens page 2 on line 3.
  EXPECT_EQ((Strings{first.end() - 4, first.end()}),
            (Strings{"53 10 Udienza n. 20", "53 68r 100,00", "53 69 N", "64 40c - 1 -"}));
  Strings expected;
  for (int i = 21; i <= 25; ++i) {
    const Strings item = Item(i - 18, "Udienza n. " + std::to_string(i), "100,00", i % 5 != 0);
    expected.insert(expected.end(), item.begin(), item.end());
  }
  // 25 x 100 = 2.500,00, of which 2.000,00 subject to VAT: 440,00.
  const Strings totals = Totals(9, "2.500,00", "2.000,00", "440,00", "2.940,00");
  expected.insert(expected.end(), totals.begin(), totals.end());
  expected.push_back("64 40c - 2 -");
  EXPECT_EQ(second, expected) << "no heading on page 2; the last page has its footer too";
}

TEST_F(InvoiceTest, ARegistryThatCannotBeOpenedCostsTheAddressNotTheNumber) {
  AddLine(1, {W("Studio della controversia"), 100, true});
  // Tables are closed before the registry file is removed, so nothing holds it open.
  data::CLOSEALL();
  std::filesystem::remove("SCHEDE.DBF");
  const DrawnPages pages = PrintFromList(1);
  ASSERT_EQ(pages.pages.size(), 1u);
  // Without the registry the block starts two lines higher than for a client missing from it, 17
  // instead of 19.
  const Strings expected = Concat({
      {"17 10 *FATTURA N. +41", "19 10 *CODICE FISCALE:", "21 10 *OGGETTO: +Sfratto per morosità",
       "25 10 *PRESTAZIONE", "25 62 *IMPORTO"},
      Item(27, "Studio della controversia", "100,00"),
      Totals(29, "100,00", "100,00", "22,00", "122,00"),
  });
  EXPECT_EQ(pages.Layout(1), expected);
  ASSERT_EQ(ui_.Messages().size(), 1u) << "the error is reported";
  // The number was taken anyway: 41 on paper, 42 in the counter, and the line is billed.
  EXPECT_EQ(Settings(), "[Vars]\r\nCFG_FAT=N42\r\nCFG_IVA=N22\r\n");
  EXPECT_EQ(Lines(), (Strings{"1|Studio della controversia|100,00|x|x"}));
}

}  // namespace
}  // namespace torv::billing::testing
