/*
 * Checks the message boxes through a ScriptedUi that records each UI event and supplies scripted
 * answers. The tests cover what each POPMSG mode returns, how texts become display text, the wait
 * and print boxes, and STOPUNTIL. ScopedUi installs the scripted UI for each test, and the bare
 * POPMSG in TearDown closes any wait box a test left open.
 */
#include "util/popmsg.h"

#include <gtest/gtest.h>

#include "util/scripted_ui.h"

namespace torv {
namespace {

class PopMsgTest : public ::testing::Test {
 protected:
  void TearDown() override { POPMSG(); }
  ScriptedUi ui;
  ScopedUi scope{ui};
};

struct ModeCase {
  int mode;
  std::optional<int> answer;  // nullopt: Enter on the default button
  Value expected;
  bool beeps;
  bool shows;
};

// Modes 2, 4 and 6 return a bool, mode 3 returns a Number of 6, 7 or 2 for Yes, No and Cancel, and
// mode 1 returns nothing. Modes 4 and 5 differ only in their default button. Mode 0 neither shows
// nor beeps, and an unknown mode such as 9 only beeps.
TEST_F(PopMsgTest, ModesAnswerAsTheBoxesDo) {
  const ModeCase cases[] = {
      {1, std::nullopt, Value{}, false, true},
      {2, kAnswerOk, true, true, true},
      {2, kAnswerCancel, false, true, true},
      {3, kAnswerYes, Number{6, 1, 0}, true, true},
      {3, kAnswerNo, Number{7, 1, 0}, true, true},
      {3, kAnswerCancel, Number{2, 1, 0}, true, true},
      {4, std::nullopt, true, true, true},
      {4, kAnswerNo, false, true, true},
      {5, std::nullopt, false, true, true},  // No is the default button
      {5, kAnswerYes, true, true, true},
      {6, kAnswerOk, true, true, true},
      {6, kAnswerCancel, false, true, true},
      {0, std::nullopt, Value{}, false, false},
      {9, std::nullopt, Value{}, true, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    ui.Clear();
    if (c.answer) ui.Answer(*c.answer);
    const Value got = POPMSG("Domanda", c.mode);
    // The variant index is compared first, so a bool cannot pass for a Number.
    EXPECT_EQ(got.index(), c.expected.index());
    if (auto* b = std::get_if<bool>(&c.expected)) {
      EXPECT_EQ(PopYes(got), *b);
    }
    if (auto* n = std::get_if<Number>(&c.expected)) {
      EXPECT_EQ(PopChoice(got), static_cast<int>(n->value));
    }

    bool beeped = false, shown = false;
    for (const UiEvent& e : ui.events()) {
      if (e.kind == UiEvent::kBeep) {
        beeped = true;
        EXPECT_EQ(e.number, 880);
        EXPECT_EQ(e.mode, 55);
      }
      if (e.kind == UiEvent::kMessage) {
        shown = true;
        EXPECT_EQ(e.mode, c.mode);
        EXPECT_EQ(e.title, "Attenzione");
        EXPECT_EQ(e.text, "Domanda");
      }
    }
    EXPECT_EQ(beeped, c.beeps);
    EXPECT_EQ(shown, c.shows);
  }
}

// Semicolons become line breaks in the text and the title alike, and text from any of these
// sources ends as UTF-8.
TEST_F(PopMsgTest, TextsBecomeDisplayText) {
  const std::pair<std::string, std::string> cases[] = {
      {"Prima;Seconda", "Prima\nSeconda"},
      {"Prima;;Seconda", "Prima\n\nSeconda"},
      {"Nessuna novità", "Nessuna novità"},               // a UTF-8 literal stays
      {"perch\xE9 gi\xF9", "perché giù"},                 // Windows-1252 from a table
      {"citt\x85 \x8A \x95", "città è ò"},                // DOS accents of old records
  };
  for (const auto& [in, out] : cases) {
    ui.Clear();
    POPMSG(in, 1, "Titolo;x");
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0], out);
    EXPECT_EQ(ui.events().back().title, "Titolo\nx");
  }
}

TEST_F(PopMsgTest, WaitBoxOpensUpdatesAndCloses) {
  EXPECT_FALSE(CurrentWaitText());
  POPMSG();  // nothing open: nothing happens
  EXPECT_TRUE(ui.events().empty());

  POPWAIT("Elaborazione in corso...");
  POPWAIT("Altro testo");  // no update flag: the first text stays
  EXPECT_EQ(*CurrentWaitText(), "Elaborazione in corso...");
  // POPUPDATE replaces the text. CurrentWaitText keeps the caller's semicolons while the UI gets a
  // line break.
  POPUPDATE("Riga;Due");
  EXPECT_EQ(*CurrentWaitText(), "Riga;Due");
  EXPECT_EQ(*ui.waitText(), "Riga\nDue");

  PopMsgArgs pos;  // moving the bar needs a text, which stays unshown
  pos.text = "ignorato";
  pos.position = 40;
  POPMSG(pos);
  EXPECT_EQ(*CurrentWaitText(), "Riga;Due");
  POPMSG();
  EXPECT_FALSE(CurrentWaitText());
  EXPECT_FALSE(WaitBoxOpen());

  const std::vector<UiEvent>& ev = ui.events();
  // There are four events: the ignored POPWAIT adds none, and the bar move sends only its
  // position.
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].kind, UiEvent::kWaitOpen);
  EXPECT_EQ(ev[0].text, "Elaborazione in corso...");
  EXPECT_EQ(ev[0].title, "Attendere");
  EXPECT_EQ(ev[1].kind, UiEvent::kWaitText);
  EXPECT_EQ(ev[2].kind, UiEvent::kWaitPos);
  EXPECT_EQ(ev[2].number, 40);
  EXPECT_EQ(ev[3].kind, UiEvent::kWaitClose);
}

// An empty text still opens a wait box: the optional holds an empty string.
TEST_F(PopMsgTest, EmptyWaitTextIsRememberedAsEmpty) {
  PopMsgArgs a;
  a.text = "";
  POPMSG(a);
  ASSERT_TRUE(CurrentWaitText());
  EXPECT_EQ(*CurrentWaitText(), "");
}

// Even modes 0 and 9, which show no box, close the wait box before anything else.
TEST_F(PopMsgTest, EveryNumericModeClosesTheWaitBoxFirst) {
  for (int mode : {0, 1, 5, 9}) {
    SCOPED_TRACE(mode);
    POPWAIT("Attendere prego");
    ui.Clear();
    POPMSG("Fatto", mode);
    EXPECT_FALSE(WaitBoxOpen());
    ASSERT_FALSE(ui.events().empty());
    EXPECT_EQ(ui.events()[0].kind, UiEvent::kWaitClose);
  }
}

// The caller's title is replaced by Attendere. Each nextPage reports the running count, 1, 2, 3.
TEST_F(PopMsgTest, PrintBoxCountsPages) {
  PopMsgArgs open;
  open.printBox = true;
  open.title = "ignorato";
  POPMSG(open);
  PopMsgArgs next;
  next.nextPage = true;
  for (int i = 0; i < 3; ++i) POPMSG(next);
  const std::vector<UiEvent>& ev = ui.events();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].title, "Attendere");
  EXPECT_EQ(ev[0].number, 1);  // a print box
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(ev[i].kind, UiEvent::kWaitPage);
    EXPECT_EQ(ev[i].number, i);
  }
}

TEST_F(PopMsgTest, StopUntilPumpsUntilTheConditionHolds) {
  int calls = 0;
  // The condition is polled until it holds and not after, so it is called exactly four times.
  STOPUNTIL([&] { return ++calls == 4; });
  EXPECT_EQ(calls, 4);
}

// Without a UI, every question gets its refusing answer.
TEST(ConsoleUiTest, QuestionsWithoutAScreenAreRefused) {
  SetUi(nullptr);
  EXPECT_FALSE(PopYes(POPMSG("Confermi la cancellazione?", 2)));
  EXPECT_FALSE(PopYes(POPMSG("Procedo?", 4)));
  EXPECT_EQ(PopChoice(POPMSG("Carico?", 3)), kAnswerCancel);
}

}  // namespace
}  // namespace torv
