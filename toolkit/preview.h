// TPreview: the window that shows the recorded pages of a print-out, one at
// a time or zoomed, and from which the user prints them, saves them as a PDF
// or mails that PDF. The print-out's caller waits until it closes.
//
// Only the page shown is in memory: each page is read from its file when it
// is shown, and a file that cannot be read shows a blank page.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "toolkit/page.h"

class QLabel;
class QScrollBar;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace torv::toolkit {

class TPrinter;

// The page control: paints one page, or the part of it the zoom shows,
// through an off-screen image.
class TMetaFile : public QWidget {
  Q_OBJECT

 public:
  explicit TMetaFile(QWidget* parent);
  void SetFile(const QString& path);  // loads the page shown
  // The part of the page shown, in page units.
  void SetView(const QRectF& view);
  const QRectF& view() const { return view_; }
  const std::optional<RecordedPage>& page() const { return page_; }

  std::function<void(int key)> onKey;
  std::function<void(int delta)> onWheel;
  std::function<void(QPoint at)> onClick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  std::optional<RecordedPage> page_;
  QRectF view_;
};

class TPreview : public QWidget {
  Q_OBJECT

 public:
  // Opens the preview of `printer`'s recorded pages and returns when it has
  // been closed.
  static void Show(TPrinter& printer);
  // Tests: instead of the window, `hook` gets the printer while its page
  // files still exist. Empty restores the window.
  static void SetShowHook(std::function<void(TPrinter&)> hook);
  // The preview open now, if any (tests).
  static TPreview* Current();

  TPreview(TPrinter& printer, QWidget* owner);
  ~TPreview() override;

  int page() const { return page_; }
  int pageCount() const;
  bool zoomed() const { return zoom_; }
  TMetaFile* pageControl() const { return meta_; }
  QScrollBar* verticalBar() const { return vScroll_; }
  QScrollBar* horizontalBar() const { return hScroll_; }
  QToolBar* bar() const { return bar_; }
  QLabel* counter() const { return counter_; }
  QStatusBar* messageBar() const { return messageBar_; }
  // The bar's button of a bitmap name ("TOP", "PRINT" ...); nullptr if absent.
  QToolButton* Button(const QString& bitmap) const;

  // The keys of the page control (fromPage) or of the buttons.
  void CheckKey(int key, bool fromPage = true);
  // Toggles the zoom; a click makes its point the centre of the view.
  void Zoom(std::optional<QPoint> at = std::nullopt);
  void Print();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  void Layout();
  void ShowPage();  // loads the page shown, repaints, updates the bars
  void ClampOrigin();
  void UpdateBars();
  void ScrollBy(double dx, double dy);
  void OnVerticalAction(int action);
  void OnHorizontalAction(int action);
  void HideOwners();
  void ShowOwners();

  TPrinter& printer_;
  QPointer<QWidget> owner_;
  std::vector<QPointer<QWidget>> hidden_;
  QToolBar* bar_ = nullptr;
  QLabel* counter_ = nullptr;
  QStatusBar* messageBar_ = nullptr;
  TMetaFile* meta_ = nullptr;
  QScrollBar* vScroll_ = nullptr;
  QScrollBar* hScroll_ = nullptr;
  int page_ = 1;
  bool zoom_ = false;
  int maxWidth_ = 0;  // the usable width of the first layout
  QPointF origin_;    // top-left page point shown when zoomed
  QSizeF shown_;      // page units shown when zoomed
  bool updatingBars_ = false;
};

}  // namespace torv::toolkit
