/*
 * Shows the printer's recorded pages in a print preview window. TMetaFile loads one page file and
 * replays it, mapping a view rectangle in page units onto its own pixels. TPreview is a top-level,
 * application-modal window built by Show, which runs its own event loop until the window hides; a
 * hook installed with SetShowHook replaces all of this. Toolbar buttons, keys, the wheel and both
 * scroll bars go through CheckKey, ScrollBy and ShowPage, which change page_ or origin_, reload
 * and repaint. Layout fits the whole page in the window or, when zoomed, shows a fixed-scale
 * section of it; Open() records the current preview for Current().
 */
#include "toolkit/preview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "toolkit/guard.h"
#include "toolkit/printdlg.h"
#include "toolkit/printer.h"
#include "util/gui/qtext.h"

namespace torv::toolkit {

namespace {

constexpr int kButtonSize = 33;
constexpr double kScrollStep = 100;  // page units per arrow key or scroll-bar arrow

// When set, Show hands the printer to the hook and builds no window.
std::function<void(TPrinter&)>& ShowHook() {
  static std::function<void(TPrinter&)> hook;
  return hook;
}

// Set by each new preview and cleared only by the preview it still points to, so an older
// preview's destruction leaves a newer one registered.
TPreview*& Open() {
  static TPreview* open = nullptr;
  return open;
}

// The hotspot sits at 12,12 in the cursor image.
QCursor Magnifier() { return QCursor(QPixmap(":/images/ZOOMCUR.png"), 12, 12); }

QString MainTitle(const QWidget* self) {
  // The first main window other than the preview itself supplies the title prefix.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != self && qobject_cast<QMainWindow*>(w)) return w->windowTitle();
  return {};
}

}  // namespace

// --- TMetaFile ----------------------------------------------------------------

TMetaFile::TMetaFile(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// A missing or damaged file leaves page_ empty and the view plain white.
void TMetaFile::SetFile(const QString& path) { page_ = LoadPage(path); }

void TMetaFile::SetView(const QRectF& view) {
  view_ = view;
  update();
}

void TMetaFile::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  // The buffer is sized in device pixels and covers the whole widget, which is why the widget
  // declares its paint opaque.
  QPixmap buffer(size() * ratio);
  buffer.setDevicePixelRatio(ratio);
  buffer.fill(Qt::white);
  if (page_ && view_.width() > 0 && view_.height() > 0) {
    QPainter p(&buffer);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // A view 4960 units wide on a 620-pixel widget gives a scale of 0.125.
    p.scale(width() / view_.width(), height() / view_.height());
    p.translate(-view_.topLeft());
    PlayPage(*page_, p);
  }
  QPainter(this).drawPixmap(0, 0, buffer);
}

void TMetaFile::keyPressEvent(QKeyEvent* e) {
  // Every key goes to onKey; the base handler is not called.
  if (onKey) onKey(e->key());
}

void TMetaFile::wheelEvent(QWheelEvent* e) {
  // Purely horizontal wheel movement is ignored.
  if (onWheel && e->angleDelta().y() != 0) onWheel(e->angleDelta().y());
}

void TMetaFile::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && onClick) onClick(e->position().toPoint());
}

// --- TPreview -------------------------------------------------------------------

void TPreview::SetShowHook(std::function<void(TPrinter&)> hook) { ShowHook() = std::move(hook); }

TPreview* TPreview::Current() { return Open(); }

void TPreview::Show(TPrinter& printer) {
  if (ShowHook()) {
    ShowHook()(printer);
    return;
  }
  QPointer<QWidget> owner = QApplication::activeWindow();
  // The preview lives on this stack frame, so its destructor clears Open() once the loop ends.
  TPreview preview(printer, owner);
  // Filled in first: without a window manager nobody maximises it.
  if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
    preview.setGeometry(screen->availableGeometry());
  preview.showMaximized();
  // The caller waits here, the window system alive, until the window closes.
  QEventLoop loop;
  while (preview.isVisible()) loop.processEvents(QEventLoop::WaitForMoreEvents);
  if (owner) owner->activateWindow();
}

TPreview::TPreview(TPrinter& printer, QWidget* owner) : QWidget(nullptr), printer_(printer), owner_(owner) {
  Open() = this;
  setObjectName("TPreview");
  const QString main = MainTitle(this);
  const QString document = gui::ToQ(printer.document());
  // "main title - document", or the document alone when no main window is found.
  setWindowTitle(main.isEmpty() ? document : main + " - " + document);
  setWindowIcon(QIcon(":/images/ICONA.png"));
  setWindowModality(Qt::ApplicationModal);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(86, 86, 86));
  setPalette(pal);
  setAutoFillBackground(true);

  bar_ = new QToolBar(this);
  bar_->setIconSize(QSize(24, 24));
  bar_->setAutoFillBackground(true);
  // The toolbar keeps the application palette rather than the dark grey of the window.
  bar_->setPalette(QApplication::palette());
  struct Entry {
    const char* bitmap;
    const char* tip;
    bool gap;
    std::function<void()> act;
  };
  // Buttons pass fromPage false, so in zoom mode Home and End still change page instead of
  // scrolling.
  const std::vector<Entry> entries = {
      {"TOP", "Prima pagina", false, [this] { CheckKey(Qt::Key_Home, false); }},
      {"PREVIOUS", "Pagina precedente", false, [this] { CheckKey(Qt::Key_PageUp, false); }},
      {"NEXT", "Pagina successiva", false, [this] { CheckKey(Qt::Key_PageDown, false); }},
      {"BOTTOM", "Ultima pagina", false, [this] { CheckKey(Qt::Key_End, false); }},
      {"ZOOM", "Zoom", true, [this] { Zoom(); }},
      {"PRINT", "Stampa documento", true, [this] { Print(); }},
      {"SAVEPDF", "Salva come PDF", true, [this] { Recover([this] { printer_.SavePDF(std::nullopt, true, false); }); }},
      {"SENDMAIL", "Invia PDF per email", false,
       [this] { Recover([this] { printer_.SavePDF(std::nullopt, true, true); }); }},
      {"EXIT", "Esci dall'anteprima di stampa", true, [this] { close(); }},
  };
  for (const Entry& e : entries) {
    // Skipping before addSeparator also drops the print button's separator.
    if (printer.noPrint() && QString(e.bitmap) == "PRINT") continue;
    if (e.gap) bar_->addSeparator();
    auto* b = new QToolButton(bar_);
    b->setObjectName(e.bitmap);
    b->setIcon(QIcon(QString(":/images/%1.png").arg(e.bitmap)));
    b->setToolTip(e.tip);
    b->setFixedSize(kButtonSize, kButtonSize);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(false);
    connect(b, &QToolButton::clicked, this, e.act);
    bar_->addWidget(b);
  }
  bar_->setFixedHeight(kButtonSize + 8);
  counter_ = new QLabel(bar_);
  counter_->setObjectName("counter");
  QFont counterFont("Segoe UI");
  counterFont.setPixelSize(12);
  counter_->setFont(counterFont);
  counter_->move(340, 10);

  messageBar_ = new QStatusBar(this);
  messageBar_->setSizeGripEnabled(false);
  messageBar_->addWidget(new QLabel("Anteprima di stampa", messageBar_));

  meta_ = new TMetaFile(this);
  meta_->setCursor(Magnifier());
  // Esc closes; every other key counts as coming from the page.
  meta_->onKey = [this](int key) {
    if (key == Qt::Key_Escape) {
      close();
      return;
    }
    CheckKey(key, true);
  };
  meta_->onWheel = [this](int delta) { CheckKey(delta > 0 ? Qt::Key_Up : Qt::Key_Down, true); };
  meta_->onClick = [this](QPoint at) { Zoom(at); };

  vScroll_ = new QScrollBar(Qt::Vertical, this);
  hScroll_ = new QScrollBar(Qt::Horizontal, this);
  vScroll_->setFocusPolicy(Qt::NoFocus);
  hScroll_->setFocusPolicy(Qt::NoFocus);
  connect(vScroll_, &QScrollBar::actionTriggered, this, &TPreview::OnVerticalAction);
  connect(hScroll_, &QScrollBar::actionTriggered, this, &TPreview::OnHorizontalAction);
  ShowPage();
}

TPreview::~TPreview() {
  if (Open() == this) Open() = nullptr;
}

int TPreview::pageCount() const { return static_cast<int>(printer_.pages().size()); }

// Buttons are found by their bitmap name; a skipped button yields nullptr.
QToolButton* TPreview::Button(const QString& bitmap) const { return bar_->findChild<QToolButton*>(bitmap); }

void TPreview::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Only when nothing is hidden yet, so a repeated show event does not record the windows twice.
  if (hidden_.empty()) HideOwners();
  meta_->setFocus();
}

void TPreview::closeEvent(QCloseEvent* e) {
  ShowOwners();
  QWidget::closeEvent(e);
}

// The windows behind the preview go out of sight while it shows. A dialog
// running its own modal loop stays: hiding it would end that loop.
void TPreview::HideOwners() {
  // Walks from the owner's window up through the windows of its parents.
  for (QWidget* w = owner_ ? owner_->window() : nullptr; w;
       w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
    if (w->isVisible() && w->windowModality() == Qt::NonModal) {
      hidden_.emplace_back(w);
      w->hide();
    }
  }
}

void TPreview::ShowOwners() {
  // Reverse order shows the ancestors first and the owner last, so the owner ends on top; windows
  // destroyed meanwhile are skipped.
  for (auto it = hidden_.rbegin(); it != hidden_.rend(); ++it)
    if (*it) (*it)->show();
  hidden_.clear();
}

void TPreview::resizeEvent(QResizeEvent*) { Layout(); }

void TPreview::Layout() {
  if (isMinimized()) return;
  const double horz = printer_.HorzRes();
  const double vert = printer_.VertRes();
  if (horz <= 0 || vert <= 0) return;
  const double aspect = horz / vert;
  const int barHeight = bar_->height();
  const int messageHeight = messageBar_->sizeHint().height();
  const int scrollWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  bar_->setGeometry(0, 0, width(), barHeight);
  messageBar_->setGeometry(0, height() - messageHeight, width(), messageHeight);
  const int w = width() - scrollWidth - 4;
  // Zoom mode leaves room for the horizontal bar below.
  int h = height() - barHeight - messageHeight - (zoom_ ? scrollWidth : 1);
  // Recorded once, at the first visible layout, so the zoom scale stays the same when the window
  // is later resized.
  if (isVisible() && maxWidth_ == 0) maxWidth_ = w;
  if (w <= 0 || h <= 0) return;
  if (!zoom_) {
    QRect area;
    // Example: a 1000 x 700 area and a 4960 x 7016 page (aspect 0.707) give a 495-pixel-wide page,
    // centred at x 254.
    if (static_cast<double>(w) / h >= aspect) {
      const int pw = static_cast<int>(std::lround(h * aspect));
      area = QRect(2 + (w - pw) / 2, barHeight, pw, h);
    } else {
      const int ph = static_cast<int>(std::lround(w / aspect));
      area = QRect(2, barHeight + (h - ph) / 2, w, ph);
    }
    meta_->setGeometry(area);
    meta_->SetView(QRectF(0, 0, horz, vert));
    vScroll_->setGeometry(w + 4, barHeight, scrollWidth, h);
    hScroll_->hide();
  } else {
    h -= 2;
    // Page units per pixel come from the width recorded at first layout, 1.4 times finer for
    // landscape pages: width 4960 over 1000 pixels and a 1000 x 600 area show 4960 x 2976 units.
    const double scale = horz / std::max(1, maxWidth_) / (aspect > 1 ? 1.4 : 1);
    shown_ = QSizeF(std::round(w * scale), std::round(h * scale));
    ClampOrigin();
    meta_->setGeometry(2, barHeight, w, h);
    meta_->SetView(QRectF(origin_, shown_));
    vScroll_->setGeometry(w + 4, barHeight, scrollWidth, h);
    hScroll_->setGeometry(2, barHeight + h, w, scrollWidth);
    hScroll_->show();
  }
  UpdateBars();
}

void TPreview::ClampOrigin() {
  // When the shown part is larger than the page, the origin is pinned to 0.
  const double maxX = std::max(0.0, printer_.HorzRes() - shown_.width());
  const double maxY = std::max(0.0, printer_.VertRes() - shown_.height());
  origin_.setX(std::clamp(origin_.x(), 0.0, maxX));
  origin_.setY(std::clamp(origin_.y(), 0.0, maxY));
}

void TPreview::UpdateBars() {
  // The scroll-bar handlers return at once while this is set.
  updatingBars_ = true;
  if (!zoom_) {
    vScroll_->setRange(1, std::max(1, pageCount()));
    vScroll_->setPageStep(1);
    vScroll_->setValue(page_);
  } else {
    // Zoom ranges are in page units and start at 1, so origin 0 shows as 1.
    const int maxY = static_cast<int>(std::max(1.0, printer_.VertRes() - shown_.height()));
    const int maxX = static_cast<int>(std::max(1.0, printer_.HorzRes() - shown_.width()));
    vScroll_->setRange(1, maxY);
    vScroll_->setPageStep(static_cast<int>(shown_.height()));
    vScroll_->setValue(std::max(1, static_cast<int>(origin_.y())));
    hScroll_->setRange(1, maxX);
    hScroll_->setPageStep(static_cast<int>(shown_.width()));
    hScroll_->setValue(std::max(1, static_cast<int>(origin_.x())));
  }
  updatingBars_ = false;
}

void TPreview::ShowPage() {
  const int count = pageCount();
  // With no pages page_ becomes 1 and no file is loaded; the counter reads "Pagina: 1 di 0".
  page_ = std::clamp(page_, 1, std::max(1, count));
  if (count > 0) meta_->SetFile(printer_.pages()[page_ - 1]);
  counter_->setText(QString("Pagina: %1 di %2").arg(page_).arg(count));
  counter_->adjustSize();
  meta_->SetView(zoom_ ? QRectF(origin_, shown_) : QRectF(0, 0, printer_.HorzRes(), printer_.VertRes()));
  meta_->setFocus();
  UpdateBars();
}

void TPreview::ScrollBy(double dx, double dy) {
  const QPointF before = origin_;
  origin_ += QPointF(dx, dy);
  ClampOrigin();
  // Repaint and bar update happen only when clamping left the origin moved.
  if (origin_ != before) {
    meta_->SetView(QRectF(origin_, shown_));
    UpdateBars();
  }
}

void TPreview::CheckKey(int key, bool fromPage) {
  const int count = pageCount();
  const int before = page_;
  // Home and End scroll only when they come from the page in zoom mode; Up and Down scroll in zoom
  // mode whatever their source.
  const bool zoomScroll = zoom_ && fromPage;
  switch (key) {
    case Qt::Key_Home:
      if (zoomScroll) return ScrollBy(0, -origin_.y());
      page_ = 1;
      break;
    case Qt::Key_End:
      // Scrolling by the whole page height lets ClampOrigin stop at the bottom.
      if (zoomScroll) return ScrollBy(0, printer_.VertRes());
      page_ = count;
      break;
    case Qt::Key_PageUp: page_ = std::max(1, page_ - 1); break;
    case Qt::Key_PageDown: page_ = std::min(count, page_ + 1); break;
    case Qt::Key_Up:
      if (zoom_) return ScrollBy(0, -kScrollStep);
      page_ = std::max(1, page_ - 1);
      break;
    case Qt::Key_Down:
      if (zoom_) return ScrollBy(0, kScrollStep);
      page_ = std::min(count, page_ + 1);
      break;
    case Qt::Key_Left:
      if (zoom_) ScrollBy(-kScrollStep, 0);
      return;
    case Qt::Key_Right:
      if (zoom_) ScrollBy(kScrollStep, 0);
      return;
    // Key 0 re-clamps and redraws without moving.
    case 0:
      ClampOrigin();
      ShowPage();
      return;
    default: return;
  }
  // With no pages the min above gives 0, which this clamp turns back into 1.
  page_ = std::clamp(page_, 1, std::max(1, count));
  if (page_ != before) ShowPage();
}

void TPreview::OnVerticalAction(int action) {
  if (updatingBars_) return;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: CheckKey(Qt::Key_Up, true); break;
    case QAbstractSlider::SliderSingleStepAdd: CheckKey(Qt::Key_Down, true); break;
    case QAbstractSlider::SliderPageStepSub:
      if (zoom_) {
        CheckKey(Qt::Key_Up, true);
      } else {
        // In page mode a page step of the bar moves ten pages.
        page_ = std::max(1, page_ - 10);
        ShowPage();
      }
      break;
    case QAbstractSlider::SliderPageStepAdd:
      if (zoom_) {
        CheckKey(Qt::Key_Down, true);
      } else {
        page_ = std::min(pageCount(), page_ + 10);
        ShowPage();
      }
      break;
    case QAbstractSlider::SliderMove:
      if (zoom_) {
        // The slider position is in page units, so the scroll is the difference from the current
        // origin.
        ScrollBy(0, vScroll_->sliderPosition() - origin_.y());
      } else if (vScroll_->sliderPosition() != page_) {
        page_ = vScroll_->sliderPosition();
        ShowPage();
      }
      break;
    default: break;
  }
  // The bar shows where the preview stands, not where the action left it.
  QMetaObject::invokeMethod(this, [this] { UpdateBars(); }, Qt::QueuedConnection);
}

void TPreview::OnHorizontalAction(int action) {
  if (updatingBars_ || !zoom_) return;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepSub: CheckKey(Qt::Key_Left, true); break;
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepAdd: CheckKey(Qt::Key_Right, true); break;
    case QAbstractSlider::SliderMove: ScrollBy(hScroll_->sliderPosition() - origin_.x(), 0); break;
    default: break;
  }
  QMetaObject::invokeMethod(this, [this] { UpdateBars(); }, Qt::QueuedConnection);
}

void TPreview::Zoom(std::optional<QPoint> at) {
  const QRectF view = meta_->view();
  // Page units per widget pixel of the current view, taken before the mode changes.
  const QPointF perPixel(meta_->width() > 0 ? view.width() / meta_->width() : 0,
                         meta_->height() > 0 ? view.height() / meta_->height() : 0);
  zoom_ = !zoom_;
  // Each toggle starts from the top-left before Layout computes the new view.
  origin_ = QPointF(0, 0);
  Layout();
  if (zoom_ && at) {
    // The clicked point becomes the centre: about 10.02 units per pixel and a click at x 250 give
    // 2505, minus half of 2480 shown, so origin x 1265.
    origin_ = QPointF(at->x() * perPixel.x() - shown_.width() / 2, at->y() * perPixel.y() - shown_.height() / 2);
    ClampOrigin();
  }
  meta_->setCursor(zoom_ ? QCursor(Qt::ArrowCursor) : Magnifier());
  ShowPage();
}

void TPreview::Print() {
  Recover([this] {
    // Pages are printed only when the dialog returns a request; the current page is passed to it.
    if (std::optional<PrintRequest> request = AskPrint(this, printer_, page_)) PrintPages(printer_, *request);
  });
}

}  // namespace torv::toolkit
