// The parameters dialog over a real TORV.CFG in a scratch data folder.
#include "shell/parametr.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "shell/app.h"
#include "toolkit/dialog.h"
#include "toolkit/infos.h"
#include "toolkit/testing/gui_test_util.h"
#include "util/platform.h"
#include "util/scripted_ui.h"

namespace torv::shell {
namespace {

namespace fs = std::filesystem;

class ParametriTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("torv-parametri-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    std::ofstream("TORV.CFG", std::ios::binary) << "[Vars]\r\nCFG_FAT=N12\r\nCFG_IVA=N0\r\nCFG_XYZ=Cabc\r\n";
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static std::string File() {
    std::ifstream in("TORV.CFG", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Types into a field of the dialog as a person would: focus, keys.
  static void Type(toolkit::TDialog* d, int id, const char* keys) {
    toolkit::TGet* g = d->Get(id);
    torv::testing::FocusOn(g);
    QTest::keyClicks(g, keys);
  }

  ScriptedUi ui;
  ScopedUi scope{ui};
  fs::path old_, dir_;
};

toolkit::TDialog* AsDialog(QWidget* w) {
  auto* d = qobject_cast<toolkit::TDialog*>(w);
  EXPECT_NE(d, nullptr);
  return d;
}

TEST_F(ParametriTest, VatRateIsWrittenInPlace) {
  testing::WhenModal([](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    EXPECT_EQ(d->windowTitle(), "Parametri");
    EXPECT_EQ(d->Get(101)->text(), "12");
    EXPECT_EQ(d->Get(102)->text(), "0 %");
    Type(d, 102, "-22");  // the minus key is ignored
    d->Button(201)->click();
  });
  PARAMETRI();
  EXPECT_EQ(File(), "[Vars]\r\nCFG_FAT=N12\r\nCFG_IVA=N22\r\nCFG_XYZ=Cabc\r\n");
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(ParametriTest, ZeroInvoiceNumberIsRefused) {
  testing::WhenModal([this](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    Type(d, 101, "0");
    d->Button(201)->click();
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Campo non valido."});
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->Get(101)->hasFocus());
    ui.Answer(kAnswerYes);
    d->Button(202)->click();  // changed: asks, and Yes leaves
  });
  PARAMETRI();
  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{"Campo non valido.", "Annullo le modifiche?"}));
  EXPECT_EQ(File(), "[Vars]\r\nCFG_FAT=N12\r\nCFG_IVA=N0\r\nCFG_XYZ=Cabc\r\n");
}

TEST_F(ParametriTest, CancelWithoutChangesDoesNotAsk) {
  testing::WhenModal([](QWidget* w) { QTest::keyClick(AsDialog(w), Qt::Key_Escape); });
  PARAMETRI();
  EXPECT_TRUE(ui.events().empty());
}

TEST_F(ParametriTest, UnwritableFileBringsTheDialogBackWithTheTypedValues) {
  // The settings file is written through a temporary file beside it; a
  // folder in its place makes the write fail.
  const fs::path blocker = dir_ / (std::string(1, '\x7f') + "TORV.CFG." + platform::WriterTag());
  fs::create_directory(blocker);
  testing::WhenModal([&](QWidget* first) {
    toolkit::TDialog* d = AsDialog(first);
    Type(d, 101, "345");
    d->Button(201)->click();
    testing::WhenModal([&](QWidget* second) {
      toolkit::TDialog* again = AsDialog(second);
      EXPECT_EQ(again->Get(101)->text(), "345");
      fs::remove(blocker);
      again->Button(201)->click();
    }, first);
  });
  PARAMETRI();
  EXPECT_EQ(File(), "[Vars]\r\nCFG_FAT=N345\r\nCFG_IVA=N0\r\nCFG_XYZ=Cabc\r\n");
}

// Something in place of TORV.CFG that is no readable file: the dialog does
// not open, nothing is said, and nothing is written over it or beside it.
TEST_F(ParametriTest, UnreadableFileOpensNothing) {
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::file_type type;
  };
  const Case cases[] = {
      {"a folder", [] { fs::create_directory("TORV.CFG"); }, fs::file_type::directory},
      // Reading a pipe would wait for a writer that never comes.
      {"a named pipe", [] { ASSERT_EQ(::mkfifo("TORV.CFG", 0644), 0); }, fs::file_type::fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("TORV.CFG");
    c.make();
    ui.Clear();
    bool opened = false;
    {
      QTimer poll;  // a dialog that shows, however late, is closed and reported
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
          opened = true;
          testing::ForceClose(w);
        }
      });
      poll.start(10);
      PARAMETRI();
    }
    EXPECT_FALSE(opened);
    EXPECT_TRUE(ui.events().empty());
    EXPECT_EQ(fs::symlink_status("TORV.CFG").type(), c.type);
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(dir_)) entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"TORV.CFG"});
  }
}

// TORV.CFG deleted while the program runs: the dialog offers the values
// loaded at start-up, not the defaults, and confirming writes them into a new
// file, so the invoice numbering goes on instead of starting again at 1.
TEST_F(ParametriTest, DeletedFileKeepsTheStartUpValues) {
  std::ofstream("TORV.CFG", std::ios::binary) << "[Vars]\r\nCFG_FAT=N345\r\nCFG_IVA=N22\r\n";
  ASSERT_EQ(LoadStartSettings(), kExitNormal);
  fs::remove("TORV.CFG");
  testing::WhenModal([](QWidget* w) {
    toolkit::TDialog* d = AsDialog(w);
    EXPECT_EQ(d->Get(101)->text(), "345");
    EXPECT_EQ(d->Get(102)->text(), "22 %");
    d->Button(201)->click();
  });
  PARAMETRI();
  EXPECT_EQ(File(), "[Vars]\r\nCFG_FAT=N345\r\nCFG_IVA=N22\r\n");
}

// Another workstation bills while the dialog is open and moves the number
// on from 12 to 20: confirming a rate must not put 12 back, or invoices 12
// to 19 would be numbered twice. A number the user typed is the user's.
TEST_F(ParametriTest, ANumberMovedOnElsewhereWhileTheDialogIsOpenIsKept) {
  struct Case {
    const char* typedNumber;  // nullptr: left as shown
    const char* stored;
  };
  for (const Case& c : {Case{nullptr, "20"}, Case{"1", "1"}, Case{"345", "345"}}) {
    std::ofstream("TORV.CFG", std::ios::binary) << "[Vars]\r\nCFG_FAT=N12\r\nCFG_IVA=N0\r\n";
    testing::WhenModal([&](QWidget* w) {
      toolkit::TDialog* d = AsDialog(w);
      std::ofstream("TORV.CFG", std::ios::binary) << "[Vars]\r\nCFG_FAT=N20\r\nCFG_IVA=N0\r\nCFG_NEW=Cx\r\n";
      Type(d, 102, "22");
      if (c.typedNumber) {
        d->Get(101)->selectAll();
        Type(d, 101, c.typedNumber);
      }
      d->Button(201)->click();
    });
    PARAMETRI();
    EXPECT_EQ(File(), std::string("[Vars]\r\nCFG_FAT=N") + c.stored + "\r\nCFG_IVA=N22\r\nCFG_NEW=Cx\r\n")
        << (c.typedNumber ? c.typedNumber : "as shown");
  }
  EXPECT_TRUE(ui.Messages().empty());
}

}  // namespace
}  // namespace torv::shell

namespace torv::shell {
namespace {

// Under a real X server, with TORV_SCREENSHOT_DIR set, saves pictures of the
// parameters dialog and the About box for the documentation.
TEST_F(ParametriTest, Screenshots) {
  const char* out = std::getenv("TORV_SCREENSHOT_DIR");
  if (!out) GTEST_SKIP() << "TORV_SCREENSHOT_DIR not set";
  const std::string folder = out;
  testing::WhenModal([&](QWidget* w) {
    QTest::qWait(300);
    w->grab().save(QString::fromStdString(folder + "/parametri.png"));
    QTest::keyClick(w, Qt::Key_Escape);
  });
  PARAMETRI();
  testing::WhenModal([&](QWidget* w) {
    QTest::qWait(300);
    w->grab().save(QString::fromStdString(folder + "/infos.png"));
    QTest::keyClick(w, Qt::Key_Escape);
  });
  toolkit::INFOS("TORV", "1.11", "2026");
}

}  // namespace
}  // namespace torv::shell
