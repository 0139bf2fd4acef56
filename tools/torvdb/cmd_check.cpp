#include <cstdio>
#include <functional>
#include <filesystem>
#include <system_error>

#include "data/createdb.h"
#include "data/dbaccess.h"
#include "data/manutenz.h"
#include "tools/torvdb/commands.h"
#include "util/ui.h"

namespace torv::torvdb {

namespace {

// The console Ui, noting whether any message box was shown: the data layer
// tells of damage, kept files and refusals only through its messages, so a
// run that showed one has not simply succeeded.
class NotingUi final : public Ui {
 public:
  explicit NotingUi(Ui& console) : console_(console) {}
  bool shown() const { return shown_; }

  int Message(const std::string& text, int mode, const std::string& title) override {
    shown_ = true;
    return console_.Message(text, mode, title);
  }
  void WaitOpen(const WaitBoxRequest& r) override { console_.WaitOpen(r); }
  void WaitSetText(const std::string& text) override { console_.WaitSetText(text); }
  void WaitSetPos(long position) override { console_.WaitSetPos(position); }
  void WaitSetPage(int page) override { console_.WaitSetPage(page); }
  void WaitClose() override { console_.WaitClose(); }
  std::optional<std::string> OpenFileDialog(const FileDialogRequest& r) override { return console_.OpenFileDialog(r); }
  std::optional<std::string> SaveFileDialog(const FileDialogRequest& r) override { return console_.SaveFileDialog(r); }
  void Beep(int hertz, int milliseconds) override { console_.Beep(hertz, milliseconds); }
  void ProcessEvents() override { console_.ProcessEvents(); }
  void WaitForEvents() override { console_.WaitForEvents(); }

 private:
  Ui& console_;
  bool shown_ = false;
};

// Runs `work` with FOLDER as the data folder, as the program would when
// started there. Messages and wait texts go to stderr; the exit status is
// an error when `work` failed or showed any message.
int InFolder(const char* command, const Args& args, const std::function<bool()>& work, const char* done,
             const char* failed) {
  if (args.size() != 1) return UsageError(command, "one data folder expected");
  std::error_code ec;
  std::filesystem::current_path(args[0], ec);
  if (ec) {
    std::fprintf(stderr, "torvdb: %s: %s\n", args[0].c_str(), ec.message().c_str());
    return kExitError;
  }
  NotingUi ui(CurrentUi());
  ScopedUi scoped(ui);
  const bool ok = work();
  data::CLOSEALL();
  if (!ok) std::printf("%s\n", failed);
  else if (ui.shown()) std::printf("%s, with the messages above\n", done);
  else std::printf("%s\n", done);
  return ok && !ui.shown() ? kExitOk : kExitError;
}

}  // namespace

int CmdCheck(const Args& args) {
  return InFolder("check", args, [] { return data::AGGIORNADATABASE(); }, "tables checked",
                  "the table check failed");
}

int CmdMaintain(const Args& args) {
  return InFolder("maintain", args, [] { return data::MANUTENZIONE(false); }, "tables packed and re-indexed",
                  "the maintenance stopped at a table");
}

}  // namespace torv::torvdb
