// A data folder with two cases, their fee note lines and TORV.CFG, for the
// fee note screens and the billing run.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "billing/parcelle.h"
#include "billing/stampa.h"
#include "toolkit/testing/screen_fixture.h"
#include "util/format.h"
#include "util/settings.h"

namespace torv::billing::testing {

using namespace torv::testing;
using Strings = std::vector<std::string>;

inline std::string Code(int n) { return PadLeft(std::to_string(n), 10); }

// A fee note line as stored: description, amount, subject to VAT, billed.
struct StoredLine {
  std::string description;
  double amount = 0;
  bool taxable = true, billed = false;
};

class BillingTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    AddCase(1, "ROSSI MARIO", "BIANCHI SRL", "Sfratto per morosit\xE0");
    AddCase(2, "VERDI ANNA", "NERI LUCA", "Separazione");
    WriteSettings("[Vars]\r\nCFG_FAT=N1\r\nCFG_IVA=N22\r\n");
  }
  static void AddCase(int code, const std::string& client, const std::string& opponent, const std::string& subject) {
    Add("PRATICHE", {{"CODICE", Code(code)}, {"CLIENTE", client}, {"CONTROP", opponent}, {"OGGETTO", subject}});
  }
  static void AddLine(int code, const StoredLine& l) {
    Add("PARCELLE", {{"PRATICA", Code(code)}, {"PRESTAZIO", l.description}, {"IMPORTO", Number{l.amount, 9, 2}},
                     {"IMPONIBILE", l.taxable}, {"FATTURATA", l.billed}});
  }
  static void AddService(const std::string& what, double amount, bool taxable) {
    Add("PRESTAZ", {{"DESCRIZIO", what}, {"IMPORTO", Number{amount, 9, 2}}, {"IMPONIBILE", taxable}});
  }
  static void WriteSettings(const std::string& text) { std::ofstream(kSettingsFile, std::ios::binary) << text; }
  static std::string Settings() {
    std::ifstream in(kSettingsFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every live line in tag order: case code|description|amount|I|F, with
  // the amount as the list shows it and x for a flag that is set.
  static Strings Lines() {
    data::ScopedTable t("PARCELLE", {"PARCELLE"});
    Strings out;
    for (t->GoTop(); !t->Eof(); t->Skip(1)) {
      out.push_back(Trim(t->GetText("PRATICA")) + "|" + TrimRight(t->GetText("PRESTAZIO")) + "|" +
                    Trim(EZSTR(std::get<Number>(t->Get("IMPORTO")))) + "|" +
                    (std::get<bool>(t->Get("IMPONIBILE")) ? "x" : "") + "|" +
                    (std::get<bool>(t->Get("FATTURATA")) ? "x" : ""));
    }
    return out;
  }
  // The billing run on case `code`, in a work area scoped as the list's.
  static std::optional<Invoice> BillCase(int code, const Document& document = {}) {
    data::ScopedTable lines("PARCELLE", {"PARCELLE"});
    lines.Select();
    lines->SetScope(Code(code), Code(code));
    lines->GoTop();
    return Bill(document);
  }
  // Opens the fee note list of case `code` as the case list does, runs
  // `act` on it and closes it.
  static void OnList(int code, const std::function<void(toolkit::TDialog*)>& act) {
    data::DBOPEN(false, "PRATICHE");
    data::ORDADD("PRACOD");
    data::WorkAreas::Get().Current().Seek(Code(code));
    WhenModal([&](QWidget* w) {
      toolkit::TDialog* d = AsDialog(w);
      act(d);
      if (d->isVisible()) Click(d, 201);
    });
    PARCELLE();
    EXPECT_EQ(data::WorkAreas::Get().UsedAreas(), std::vector<int>{1}) << "only the case list's table stays";
    data::CLOSEALL();
  }
};

}  // namespace torv::billing::testing
