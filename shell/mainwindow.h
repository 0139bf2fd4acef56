// The program's one frame window: menu bar, button bar along the top and
// message bar along the bottom. Every screen is a modal dialog over it.
#pragma once

#include <QMainWindow>

class QAction;
class QLabel;
class QTimer;

namespace torv::shell {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // Brings the date, the clock and the lock-key indicators up to date.
  void RefreshIndicators();

 private:
  void Connect(QAction* trigger, void (*action)(QWidget*));
  void BuildMenu();
  void BuildButtonBar();
  void BuildMessageBar();

  QLabel* num_ = nullptr;
  QLabel* caps_ = nullptr;
  QLabel* date_ = nullptr;
  QLabel* clock_ = nullptr;
  QTimer* ticker_ = nullptr;
};

}  // namespace torv::shell
