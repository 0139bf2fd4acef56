/*
 * Drives DEFERROR and Guard with hand-built errors, then checks the messages and message modes
 * recorded by ScriptedUi, the network-error flag and the mailto addresses the report would open.
 * SetUp clears the flag and replaces the program's end with a throw of ProgramEnded, so fatal
 * paths return control to the test instead of exiting. TearDown removes that hook again. Each test
 * builds its own RuntimeError values, and tests that set a URL opener clear it before they finish.
 */
#include <gtest/gtest.h>

#include "errors/errorsys.h"
#include "util/scripted_ui.h"

namespace torv::errors {
namespace {

struct ProgramEnded {};

class ErrorSysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNetErr(false);
    SetProgramEnd([] { throw ProgramEnded{}; });
  }
  void TearDown() override { SetProgramEnd(nullptr); }
  ScriptedUi ui_;
  ScopedUi scoped_{ui_};
};

RuntimeError Err(int os, int sub, int gen, const std::string& file = "pratiche.dbf") {
  RuntimeError e;
  e.subsystem = "TORVDB";
  if (sub) e.subCode = sub;
  e.genCode = gen;
  e.osCode = os;
  e.fileName = file;
  return e;
}

// Every case must abandon with exactly one information message (mode 1) holding its file name in
// capitals. An empty name leaves two spaces in the text.
TEST_F(ErrorSysTest, DiskAndFileErrorsShowTheirMessageAndAbandon) {
  struct {
    RuntimeError e;
    const char* message;
  } cases[] = {
      {Err(21, 0, 21), "Disco PRATICHE.DBF non pronto."},
      {Err(27, 0, 23), "Disco PRATICHE.DBF non formattato."},
      {Err(31, 0, 23), "Disco PRATICHE.DBF non formattato."},
      {Err(19, 0, 24), "Disco PRATICHE.DBF protetto da scrittura."},
      {Err(82, 0, 20), "Directory PRATICHE.DBF piena."},
      {Err(112, 2016, 24), "Spazio sul disco PRATICHE.DBF insufficiente."},
      {Err(5, 0, 21), "Impossibile accedere al file PRATICHE.DBF."},
      {Err(3, 0, 21), "Percorso PRATICHE.DBF non trovato."},
      {Err(2, 0, 21), "Impossibile aprire il file PRATICHE.DBF."},
      {Err(0, 1012, 32, "pracli.ntx"), "Il file PRACLI.NTX risulta corrotto."},
      {Err(0, 0, 32), "Il file PRATICHE.DBF risulta corrotto."},
      {Err(21, 0, 21, ""), "Disco  non pronto."},
      // The corruption sub-code decides whatever general code comes with it.
      {Err(0, 1012, 21, "pracli.ntx"), "Il file PRACLI.NTX risulta corrotto."},
      {Err(0, 1012, 23, "pracli.ntx"), "Il file PRACLI.NTX risulta corrotto."},
      {Err(0, 1012, 5, "pracli.ntx"), "Il file PRACLI.NTX risulta corrotto."},
      {Err(0, 1012, 1001, "pracli.ntx"), "Il file PRACLI.NTX risulta corrotto."},
  };
  for (const auto& c : cases) {
    ui_.Clear();
    // ui_.Clear() runs first, so each case's message is the only one recorded.
    EXPECT_THROW(DEFERROR(c.e), ErrorBreak) << c.message;
    ASSERT_EQ(ui_.Messages().size(), 1u);
    EXPECT_EQ(ui_.Messages()[0], c.message);
    EXPECT_EQ(ui_.events()[0].mode, 1);
  }
}

TEST_F(ErrorSysTest, SilentDefaults) {
  // A division by zero gives 0 with no message and without touching the network-error flag.
  EXPECT_EQ(std::get<Number>(DEFERROR(Err(0, 0, 5))).value, 0);
  EXPECT_FALSE(NETERR());

  RuntimeError sharing = Err(32, 0, 21);
  sharing.canDefault = true;
  EXPECT_EQ(std::get<bool>(DEFERROR(sharing)), false);
  EXPECT_TRUE(NETERR());

  // The flag is cleared first, so the next check proves that the append lock sets it on its own.
  SetNetErr(false);
  RuntimeError append = Err(0, 1024, 40);
  append.canDefault = true;
  EXPECT_EQ(std::get<bool>(DEFERROR(append)), false);
  EXPECT_TRUE(NETERR());
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(ErrorSysTest, UnexpectedErrorsOfferAReportAndEndTheProgram) {
  RuntimeError e = Err(0, 1025, 99);
  e.description = "bad thing";
  e.function = "PRATICA";
  e.line = 42;
  std::vector<std::string> urls;
  SetUrlOpener([&](const std::string& url) { urls.push_back(url); });
  // The program ends with either answer; the question is shown in mode 2 both times.
  for (int answer : {kAnswerOk, kAnswerCancel}) {
    ui_.Clear();
    ui_.Answer(answer);
    EXPECT_THROW(DEFERROR(e), ProgramEnded);
    ASSERT_EQ(ui_.Messages().size(), 1u);
    // The ";" line breaks of ERRORMESSAGE and of the question show as newlines in the message box.
    EXPECT_EQ(ui_.Messages()[0],
              "Error TORVDB/1025  bad thing: pratiche.dbf\nFunction: PRATICA  Line: 42\n\n"
              "Inviare rapporto di errore via email?");
    for (const auto& ev : ui_.events())
      if (ev.kind == UiEvent::kMessage) {
        EXPECT_EQ(ev.mode, 2);
      }
  }
  SetUrlOpener(nullptr);
  // The opener survives across both answers, so one URL means Cancel opened none.
  ASSERT_EQ(urls.size(), 1u) << "only OK sends the report";
  EXPECT_EQ(urls[0].rfind("mailto:?subject=Rapporto di errore&body=Applicazione: /", 0), 0u);
  // In the body, each newline of the text is %0d%0a, and two of them separate the program path
  // from the error.
  EXPECT_NE(urls[0].find("%0d%0a%0d%0aError TORVDB/1025  bad thing: pratiche.dbf%0d%0aFunction: PRATICA"),
            std::string::npos);
}

TEST_F(ErrorSysTest, RefusalsOutsideTheRetryCasesEndTheProgram) {
  // Only an error its caller can retry becomes the network-error flag;
  // the same refusal from a caller that cannot retry is a programming error.
  auto refusal = [](int os, int sub, int gen, const char* description, bool canDefault) {
    RuntimeError e = Err(os, sub, gen);
    e.description = description;
    e.canDefault = canDefault;
    e.function = "DBOPEN";
    e.line = 7;
    return e;
  };
  struct {
    const char* what;
    RuntimeError e;
    const char* message;
  } cases[] = {
      {"an open refused by another workstation", refusal(32, 1023, 21, "Sharing violation", false),
       "Error TORVDB/1023  Sharing violation: pratiche.dbf\nFunction: DBOPEN  Line: 7\n\n"
       "Inviare rapporto di errore via email?"},
      {"a failed append lock", refusal(33, 1024, 40, "Append lock failed", false),
       "Error TORVDB/1024  Append lock failed: pratiche.dbf\nFunction: DBOPEN  Line: 7\n\n"
       "Inviare rapporto di errore via email?"},
      {"an open refused by a lock, not by sharing", refusal(33, 1023, 21, "Lock violation", true),
       "Error TORVDB/1023  Lock violation: pratiche.dbf\nFunction: DBOPEN  Line: 7\n\n"
       "Inviare rapporto di errore via email?"},
  };
  std::vector<std::string> urls;
  SetUrlOpener([&](const std::string& url) { urls.push_back(url); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.Clear();
    urls.clear();
    // OK is answered every time, so each case must also open exactly one report.
    ui_.Answer(kAnswerOk);
    EXPECT_THROW(DEFERROR(c.e), ProgramEnded);
    // None of these refusals may set the network-error flag.
    EXPECT_FALSE(NETERR());
    ASSERT_EQ(ui_.Messages(), std::vector<std::string>{c.message});
    for (const auto& ev : ui_.events())
      if (ev.kind == UiEvent::kMessage) {
        EXPECT_EQ(ev.mode, 2);
      }
    EXPECT_EQ(urls.size(), 1u) << "the report is offered";
  }
  SetUrlOpener(nullptr);
}

TEST_F(ErrorSysTest, ProgrammingErrorsInCallsAbandonWithTheTechnicalText) {
  RuntimeError e = Err(0, 0, 1001, "");
  e.operation = "PUTFIELD";
  e.function = "F";
  e.line = 1;
  EXPECT_THROW(DEFERROR(e), ErrorBreak);
  EXPECT_EQ(ui_.Messages()[0], "Error TORVDB/???: PUTFIELD\nFunction: F  Line: 1");
}

// Guard must run the work, convert the Corrupt error and abandon, naming the upper-cased path.
TEST_F(ErrorSysTest, StorageErrorsAreLocatedAtTheCaller) {
  bool ran = false;
  EXPECT_THROW(Guard([&] {
                 ran = true;
                 throw storage::StorageError::Corrupt("/dati/SCHEDE.DBF", "header");
               }),
               ErrorBreak);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ui_.Messages()[0], "Il file /DATI/SCHEDE.DBF risulta corrotto.");
}

}  // namespace
}  // namespace torv::errors
