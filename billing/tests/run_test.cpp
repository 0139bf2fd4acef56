// The billing run's rules over real tables and a real TORV.CFG: which lines
// are billed, the number, the amounts, the marking and the settings.
#include <filesystem>

#include "billing/tests/billing_fixture.h"
#include "data/records.h"
#include "data/settings_turn.h"
#include "util/files.h"

namespace torv::billing {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Messages the run shows when it refuses, compared verbatim with what the user interface records.
const char kAllBilled[] =
    "La parcella è già stata interamente fatturata. Per ristamparla togliere le spunte su Fatturata nella "
    "scheda delle prestazioni che si vogliono rifatturare.";
const char kBadNumber[] = "Il numero della prossima fattura non è valido:\ncorreggerlo in Parametri.";
const char kBadRate[] = "L'aliquota IVA non è valida:\ncorreggerla in Parametri.";

// Formats an amount held in cents as the invoice shows it, without padding.
std::string Money(int64_t cents) { return Trim(ENSTR(Amount(cents))); }

TEST(BillingRules, NumberAfter) {
  EXPECT_EQ(NextInvoiceNumber(1), 2);
  EXPECT_EQ(NextInvoiceNumber(99998), 99999);
  // The number wraps after 99999 back to 1.
  EXPECT_EQ(NextInvoiceNumber(99999), 1);
}

TEST(BillingRules, Totals) {
  struct Case {
    std::vector<std::pair<double, bool>> lines;  // amount, taxable
    int rate;
    std::string total, taxable, vat, invoice;
  };
  // VAT is cut to whole units: 10,99 at 22% is 2,4178, giving 2,00; 1.000,50 gives 220,11, shown
  // as 220,00; 1.999.999,98 at 99% gives 1.979.999,00.
  const Case cases[] = {
      {{{100.00, true}, {50.00, false}}, 22, "150,00", "100,00", "22,00", "172,00"},
      {{{10.99, true}}, 22, "10,99", "10,99", "2,00", "12,99"},  // 2.4178 cut to 2
      {{{1000.50, true}}, 22, "1.000,50", "1.000,50", "220,00", "1.220,50"},
      {{{100.00, true}, {0, true}}, 0, "100,00", "100,00", "0,00", "100,00"},
      {{{0.10, true}, {0.20, true}}, 50, "0,30", "0,30", "0,00", "0,30"},
      // 0.1 + 0.2 is not 0.3 in binary: the sum is made in cents.
      {{{999999.99, true}, {999999.99, true}}, 99, "1.999.999,98", "1.999.999,98", "1.979.999,00",
       "3.979.998,98"},
      {{{50.00, false}}, 22, "50,00", "0,00", "0,00", "50,00"},
  };
  for (const Case& c : cases) {
    std::vector<Line> lines;
    // Only amount and taxable flag matter to ComputeTotals; the other Line fields are left at zero
    // or empty.
    for (const auto& [amount, taxable] : c.lines) lines.push_back({0, "", Number{amount, 9, 2}, taxable});
    const Totals t = ComputeTotals(lines, c.rate);
    EXPECT_EQ(Money(t.total), c.total);
    EXPECT_EQ(Money(t.taxable), c.taxable);
    EXPECT_EQ(Money(t.vat), c.vat) << c.total << " at " << c.rate;
    EXPECT_EQ(Money(t.invoice), c.invoice);
  }
}

class BillingRunTest : public BillingTest {};

TEST_F(BillingRunTest, WhatIsBilledNumberedAndMarked) {
  struct Case {
    const char* what;
    std::vector<StoredLine> lines;  // of case 1; case 2 always has one unbilled line
    std::string settings;
    std::vector<std::string> message;
    int number;                     // 0: no invoice
    std::vector<std::string> billed;  // descriptions on the invoice
    std::string settingsAfter;
    Strings linesAfter;             // of case 1
  };
  const std::string cfg22 = "[Vars]\r\nCFG_FAT=N7\r\nCFG_IVA=N22\r\n";
  // In "one line cleared", only Udienza reaches invoice 7 and the counter moves to 8; the lines
  // billed earlier stay billed.
  const Case cases[] = {
      {"all billed: the message, no number taken",
       {{"Citazione", 100, true, true}, {"Udienza", 50, false, true}},
       cfg22, {kAllBilled}, 0, {}, cfg22,
       {"1|Citazione|100,00|x|x", "1|Udienza|50,00||x"}},
      {"no line at all: the same",
       {}, cfg22, {kAllBilled}, 0, {}, cfg22, {}},
      {"one line cleared: exactly that one",
       {{"Citazione", 100, true, true}, {"Udienza", 50, false, false}, {"Memoria", 30, true, true}},
       cfg22, {}, 7, {"Udienza"}, "[Vars]\r\nCFG_FAT=N8\r\nCFG_IVA=N22\r\n",
       {"1|Citazione|100,00|x|x", "1|Udienza|50,00||x", "1|Memoria|30,00|x|x"}},
      {"99999 is followed by 1",
       {{"Citazione", 100, true, false}},
       "[Vars]\r\nCFG_FAT=N99999\r\nCFG_IVA=N22\r\n", {}, 99999, {"Citazione"},
       "[Vars]\r\nCFG_FAT=N1\r\nCFG_IVA=N22\r\n", {"1|Citazione|100,00|x|x"}},
      {"other keys and sections stay",
       {{"Citazione", 0, true, false}},
       "; studio\r\n[Vars]\r\nCFG_IVA=N0\r\nMIO=Cabc\r\nCFG_FAT=N41\r\n[Altro]\r\nX=1\r\n", {}, 41, {"Citazione"},
       "; studio\r\n[Vars]\r\nCFG_IVA=N0\r\nMIO=Cabc\r\nCFG_FAT=N42\r\n[Altro]\r\nX=1\r\n",
       {"1|Citazione||x|x"}},
  };
  // Settings the run cannot number an invoice from: it says why and takes
  // nothing, marks nothing, writes nothing.
  const std::pair<std::string, std::string> refused[] = {
      {"[Vars]\r\nCFG_FAT=Nabc\r\nCFG_IVA=N22\r\n", kBadNumber},
      {"[Vars]\r\nCFG_FAT=N0\r\nCFG_IVA=N22\r\n", kBadNumber},
      {"[Vars]\r\nCFG_FAT=N100000\r\nCFG_IVA=N22\r\n", kBadNumber},
      {"[Vars]\r\nCFG_FAT=N-3\r\nCFG_IVA=N22\r\n", kBadNumber},
      {"[Vars]\r\nCFG_FAT=N7.5\r\nCFG_IVA=N22\r\n", kBadNumber},
      {"[Vars]\r\nCFG_FAT=C7\r\nCFG_IVA=N22\r\n", kBadNumber},
      {"[Vars]\r\nCFG_FAT=UNIL\r\nCFG_IVA=N22\r\n", kBadNumber},
      {"[Vars]\r\nCFG_IVA=N22\r\n", kBadNumber},
      {"[Vars]\r\nCFG_FAT=N7\r\nCFG_IVA=N100\r\n", kBadRate},
      {"[Vars]\r\nCFG_FAT=N7\r\nCFG_IVA=Cventidue\r\n", kBadRate},
      {"[Vars]\r\nCFG_FAT=N7\r\n", kBadRate},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Each refused setting becomes a case with one unbilled line, no number, and settings and lines
  // left as they were.
  for (const auto& [settings, message] : refused)
    all.push_back({"refused", {{"Citazione", 100, true, false}}, settings, {message}, 0, {}, settings,
                   {"1|Citazione|100,00|x|"}});

  for (const Case& c : all) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.settings);
    // The table is emptied for each case so lines of the previous case do not carry over.
    Recreate("PARCELLE");
    for (const StoredLine& l : c.lines) AddLine(1, l);
    // Case 2's code sorts after case 1's in the PARCELLE tag, so its line is always the last one
    // in Lines().
    AddLine(2, {"Altra pratica", 10, true, false});
    WriteSettings(c.settings);
    // Messages of the previous case are cleared before this run.
    ui_.Clear();
    std::vector<std::string> onDocument;
    // The document callback records the descriptions the invoice carries, trimmed of padding.
    const auto invoice = BillCase(1, [&](const Invoice& i) {
      for (const Line& l : i.lines) onDocument.push_back(TrimRight(l.description));
    });
    EXPECT_EQ(ui_.Messages(), c.message);
    EXPECT_EQ(invoice ? invoice->number : 0, c.number);
    EXPECT_EQ(onDocument, c.billed);
    EXPECT_EQ(Settings(), c.settingsAfter);
    Strings after = Lines();
    EXPECT_EQ(after.back(), "2|Altra pratica|10,00|x|") << "another case's line is not touched";
    after.pop_back();
    EXPECT_EQ(after, c.linesAfter);
    // The settings lock is gone after every run, refused ones included.
    EXPECT_FALSE(fs::exists(data::kSettingsLock));
  }
}

TEST_F(BillingRunTest, TheInvoiceHoldsTheLinesInOrderWithTheirTotals) {
  AddLine(1, {"Citazione", 100.00, true, false});
  AddLine(2, {"Altra pratica", 10, true, false});
  AddLine(1, {"Spese vive", 50.00, false, false});
  AddLine(1, {"Vecchia", 70.00, true, true});
  // Lines are billed in tag order; the billed Vecchia and case 2's line are left out.
  WriteSettings("[Vars]\r\nCFG_FAT=N12\r\nCFG_IVA=N22\r\n");
  const auto invoice = BillCase(1);
  ASSERT_TRUE(invoice);
  EXPECT_EQ(invoice->number, 12);
  EXPECT_EQ(invoice->vatRate, 22);
  ASSERT_EQ(invoice->lines.size(), 2u);
  EXPECT_EQ(TrimRight(invoice->lines[0].description), "Citazione");
  EXPECT_EQ(TrimRight(invoice->lines[1].description), "Spese vive");
  EXPECT_FALSE(invoice->lines[1].taxable);
  EXPECT_EQ(Money(invoice->totals.total), "150,00");
  EXPECT_EQ(Money(invoice->totals.taxable), "100,00");
  // 22% of the taxable 100,00 gives 22,00; the 50,00 not subject to VAT is only added to the
  // invoice total.
  EXPECT_EQ(Money(invoice->totals.vat), "22,00");
  EXPECT_EQ(Money(invoice->totals.invoice), "172,00");
}

// The number is taken and written before the document shows: a second
// workstation billing while the first one's preview is open gets the next
// number, and the first one's write-back afterwards does not put its own
// back.
TEST_F(BillingRunTest, ANumberIsTakenBeforeTheDocumentAndNeverPutBack) {
  AddLine(1, {"Citazione", 100, true, false});
  AddLine(2, {"Ricorso", 80, true, false});
  WriteSettings("[Vars]\r\nCFG_FAT=N5\r\nCFG_IVA=N22\r\n");
  int second = 0;
  const auto first = BillCase(1, [&](const Invoice&) {
    // Inside the document the counter already shows 6, so the second run, made from here, gets 6.
    EXPECT_EQ(Settings(), "[Vars]\r\nCFG_FAT=N6\r\nCFG_IVA=N22\r\n");
    second = BillCase(2)->number;
    // Settings rewritten by another workstation while the first document is still open.
    WriteSettings("[Vars]\r\nCFG_FAT=N7\r\nCFG_IVA=N10\r\n");  // the parameters changed elsewhere
  });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->number, 5);
  EXPECT_EQ(second, 6);
  // The first run writes nothing after its document, so the other workstation's settings stay as
  // written.
  EXPECT_EQ(Settings(), "[Vars]\r\nCFG_FAT=N7\r\nCFG_IVA=N10\r\n");
}

// While the document is open, another workstation adds a line, clears
// "Fatturata" on one billed earlier and deletes one on the invoice: only
// what the invoice holds is marked, and nothing deleted comes back.
TEST_F(BillingRunTest, OnlyTheLinesOnTheInvoiceAreMarked) {
  AddLine(1, {"Citazione", 100, true, false});
  AddLine(1, {"Vecchia", 70, true, true});
  AddLine(1, {"Annullata", 20, true, false});
  // The document sees the two unbilled lines; the changes below happen while it is open.
  const auto invoice = BillCase(1, [&](const Invoice& i) {
    EXPECT_EQ(i.lines.size(), 2u);
    AddLine(1, {"Aggiunta", 40, true, false});
    data::ScopedTable t("PARCELLE", {"PARCELLE"});
    t.Select();
    for (t->GoTop(); !t->Eof();) {
      const std::string what = TrimRight(t->GetText("PRESTAZIO"));
      if (what == "Vecchia") data::WriteRecord(false, t->Recno(), [](data::WorkArea& w) { w.Put("FATTURATA", false); });
      if (what == "Annullata") data::DBDEL();
      else t->Skip(1);
    }
  });
  ASSERT_TRUE(invoice);
  // Only Citazione is marked; Vecchia stays cleared, Aggiunta stays unbilled and Annullata stays
  // deleted.
  EXPECT_EQ(Lines(), (Strings{"1|Citazione|100,00|x|x", "1|Vecchia|70,00|x|", "1|Aggiunta|40,00|x|"}));
}

TEST_F(BillingRunTest, ADocumentEndedByAnErrorStillMarksItsLinesAndKeepsTheNumberTaken) {
  AddLine(1, {"Citazione", 100, true, false});
  // Opening a table that does not exist inside the document ends it with an error.
  const auto invoice = BillCase(1, [](const Invoice&) { data::ScopedTable missing("NONESISTE", {}); });
  ASSERT_TRUE(invoice);
  EXPECT_EQ(ui_.Messages(), Strings{"Impossibile aprire il file NONESISTE.DBF."});
  EXPECT_EQ(Lines(), Strings{"1|Citazione|100,00|x|x"});
  // The error is reported, yet the line is billed and the counter moved from N1 to N2.
  EXPECT_EQ(Settings(), "[Vars]\r\nCFG_FAT=N2\r\nCFG_IVA=N22\r\n");
}

// A settings file that cannot be read, or is gone, ends the run with the
// file's message: the user learns that nothing was billed.
TEST_F(BillingRunTest, ASettingsFileThatCannotBeReadSaysSoAndBillsNothing) {
  AddLine(1, {"Citazione", 100, true, false});
  const std::string path = FULLNAME(kSettingsFile);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string message;
  };
  // A folder in place of the file and a missing file give different messages, both naming the full
  // path.
  const Case cases[] = {
      {"a folder", [] { fs::create_directory(kSettingsFile); }, "Impossibile accedere al file " + path + "."},
      {"deleted", [] {}, "Impossibile aprire il file " + path + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(kSettingsFile);
    c.make();
    ui_.Clear();
    bool documented = false;
    // No invoice is returned and the document callback never runs.
    EXPECT_FALSE(BillCase(1, [&](const Invoice&) { documented = true; }));
    EXPECT_FALSE(documented);
    EXPECT_EQ(ui_.Messages(), Strings{c.message});
    EXPECT_EQ(Lines(), Strings{"1|Citazione|100,00|x|"});
  }
  // The run neither recreates nor replaces the settings file.
  EXPECT_TRUE(fs::is_directory(kSettingsFile) || !fs::exists(kSettingsFile));
}

TEST_F(BillingRunTest, TheListComesBackToItsLine) {
  for (const char* what : {"Prima", "Seconda", "Terza"}) AddLine(1, {what, 10, true, false});
  data::ScopedTable lines("PARCELLE", {"PARCELLE"});
  lines.Select();
  lines->SetScope(Code(1), Code(1));
  lines->GoTop();
  lines->Skip(1);
  const uint32_t at = lines->Recno();
  // TUTTAFATT is false while unbilled lines exist, and it leaves the record pointer where it was.
  EXPECT_FALSE(TUTTAFATT());
  EXPECT_EQ(lines->Recno(), at);
  ASSERT_TRUE(Bill({}));
  // Bill brings the list back to the second line it was on, and after it every line is billed.
  EXPECT_EQ(lines->Recno(), at);
  EXPECT_TRUE(TUTTAFATT());
  EXPECT_EQ(lines->Recno(), at);
}

}  // namespace
}  // namespace torv::billing
