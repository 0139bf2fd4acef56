#include "shell/mainwindow.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "shell/actions.h"
#include "toolkit/guard.h"
#include "util/date.h"
#include "util/gui/lockkeys.h"
#include "util/gui/sysbgcolor.h"

namespace torv::shell {

namespace {

using Action = void (*)(QWidget*);

// One row per menu entry; a row without text is a separator. No item has a
// keyboard accelerator, a check mark or a condition that greys it.
struct MenuRow {
  const char* popup;
  const char* text;
  const char* status;  // shown in the message bar while the item is highlighted
  Action action;
};

constexpr MenuRow kMenu[] = {
    {"Modifica", "Pratiche...", "Gestione pratiche, scadenze e parcelle", actions::PRATICHE},
    {"Modifica", "Schede anagrafiche...", "Gestione schede anagrafiche", actions::SCHEDE},
    {"Modifica", nullptr, nullptr, nullptr},
    {"Modifica", "Prestazioni...", "Gestione prestazioni", actions::PRESTAZIONI},
    {"Modifica", "Procedure...", "Gestione procedure", actions::PROCEDURE_},
    {"Modifica", nullptr, nullptr, nullptr},
    {"Modifica", "Parametri...", "Gestione parametri", actions::PARAMETRI},
    {"Visualizza", "Agenda...", "Consultazione agenda", actions::AGENDA},
    {"Servizio", "Manutenzione archivi", "Compatta gli archivi e ricostruisce gli indici",
     actions::MANUTENZIONE},
    {"Servizio", nullptr, nullptr, nullptr},
    {"Servizio", "Imposta stampante...", "Seleziona la stampante", actions::PSETUP},
    {"Servizio", nullptr, nullptr, nullptr},
    {"Servizio", "Salvataggio dati...", "Salva tutti gli archivi", actions::SALVA},
    {"Servizio", "Ripristino dati...", "Ricarica tutti gli archivi", actions::RICARICA},
    {"?", "Informazioni", "Visualizza informazioni sul programma", actions::INFOS},
};

struct ButtonRow {
  const char* picture;  // resource under :/images/
  const char* caption;
  const char* tooltip;
  Action action;
  bool newGroup;  // a gap before the button
};

constexpr ButtonRow kButtons[] = {
    {"PRATICHE", "Pratiche", "Pratiche", actions::PRATICHE, false},
    {"SCHEDE", "Schede", "Schede anagrafiche", actions::SCHEDE, false},
    {"AGENDA", "Agenda", "Agenda", actions::AGENDA, true},
};

constexpr int kButtonWidth = 55;
constexpr int kButtonHeight = 60;
constexpr int kPictureSize = 32;
constexpr int kGroupGap = 8;
constexpr int kTickMs = 500;

QIcon Picture(const char* name) {
  return QIcon(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("TORV"));
  setWindowIcon(Picture("ICONA"));

  // The client area shows the application-workspace colour with the
  // window-text colour in front, as an empty frame window does.
  auto* workspace = new QWidget(this);
  workspace->setObjectName(QStringLiteral("workspace"));
  QPalette palette = workspace->palette();
  palette.setColor(QPalette::Window, gui::SysColor(12));
  palette.setColor(QPalette::WindowText, gui::SysColor(8));
  workspace->setPalette(palette);
  workspace->setAutoFillBackground(true);
  setCentralWidget(workspace);

  BuildMenu();
  BuildButtonBar();
  BuildMessageBar();
}

// A screen left by an error break has shown its message and closed what it
// opened; the main window goes on.
void MainWindow::Connect(QAction* trigger, Action action) {
  connect(trigger, &QAction::triggered, this, [this, action] { toolkit::Recover([&] { action(this); }); });
}

void MainWindow::BuildMenu() {
  QMenu* popup = nullptr;
  for (const MenuRow& row : kMenu) {
    const QString title = QString::fromUtf8(row.popup);
    if (popup == nullptr || popup->title() != title) popup = menuBar()->addMenu(title);
    if (row.text == nullptr) {
      popup->addSeparator();
      continue;
    }
    QAction* item = popup->addAction(QString::fromUtf8(row.text));
    item->setStatusTip(QString::fromUtf8(row.status));
    Connect(item, row.action);
  }
}

void MainWindow::BuildButtonBar() {
  QToolBar* bar = addToolBar(QStringLiteral("buttonbar"));
  bar->setObjectName(QStringLiteral("buttonbar"));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  bar->setIconSize(QSize(kPictureSize, kPictureSize));
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  for (const ButtonRow& row : kButtons) {
    if (row.newGroup) {
      auto* gap = new QWidget(bar);
      gap->setObjectName(QStringLiteral("gap"));
      gap->setFixedWidth(kGroupGap);
      bar->addWidget(gap);
    }
    QAction* button = bar->addAction(Picture(row.picture), QString::fromUtf8(row.caption));
    button->setToolTip(QString::fromUtf8(row.tooltip));
    button->setObjectName(QString::fromUtf8(row.picture));
    Connect(button, row.action);
    auto* widget = qobject_cast<QToolButton*>(bar->widgetForAction(button));
    widget->setFixedSize(kButtonWidth, kButtonHeight);
    widget->setAutoRaise(false);  // bordered, like the bar's buttons always were
  }
}

void MainWindow::BuildMessageBar() {
  QStatusBar* bar = statusBar();  // default text empty: nothing shown
  auto indicator = [this, bar](const char* name, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromUtf8(name));
    label->setAlignment(Qt::AlignCenter);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 12);
    bar->addPermanentWidget(label);
    return label;
  };
  num_ = indicator("num", QStringLiteral("Num"));
  caps_ = indicator("caps", QStringLiteral("Caps"));
  date_ = indicator("date", QStringLiteral("00/00/00"));
  clock_ = indicator("clock", QStringLiteral("00:00:00"));

  ticker_ = new QTimer(this);
  connect(ticker_, &QTimer::timeout, this, &MainWindow::RefreshIndicators);
  ticker_->start(kTickMs);
  RefreshIndicators();
}

void MainWindow::RefreshIndicators() {
  // A lock key that is off, or whose state the system cannot tell, is greyed.
  const gui::LockKeys keys = gui::QueryLockKeys();
  num_->setEnabled(keys.num.value_or(false));
  caps_->setEnabled(keys.caps.value_or(false));
  date_->setText(QString::fromStdString(Date::Today().ToText()));
  clock_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace torv::shell
