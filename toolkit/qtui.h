// The Qt side of the message interface: real message boxes (QMessageBox
// with Qt's Italian button texts), the wait box, the file dialogs.
#pragma once

#include <memory>

#include "util/ui.h"

namespace torv::toolkit {

class TMsgBox;

class QtUi : public Ui {
 public:
  QtUi();
  ~QtUi() override;

  int Message(const std::string& text, int mode, const std::string& title) override;
  void WaitOpen(const WaitBoxRequest& request) override;
  void WaitSetText(const std::string& text) override;
  void WaitSetPos(long position) override;
  void WaitSetPage(int page) override;
  void WaitClose() override;
  bool WaitCancelled() override;
  std::optional<std::string> OpenFileDialog(const FileDialogRequest& request) override;
  std::optional<std::string> SaveFileDialog(const FileDialogRequest& request) override;
  void Beep(int hertz, int milliseconds) override;
  void ProcessEvents() override;
  void WaitForEvents() override;

  // The open wait box, for the screens that look at it (and for tests).
  TMsgBox* waitBox() const { return box_.get(); }

 private:
  std::unique_ptr<TMsgBox> box_;
};

// Loads Qt's own Italian texts (OK / Annulla / Sì / No) once; the program
// calls it at start-up. False when the translation is not installed.
bool InstallItalianTranslations();

}  // namespace torv::toolkit
