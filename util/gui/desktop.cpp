/*
 * Starts the desktop's programs on a file: its type's opener through Qt with xdg-open as a
 * fallback, and a new mail either in Thunderbird, when the marker file exists, or through
 * xdg-email.
 */
#include "util/gui/desktop.h"

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QUrl>

#include "util/platform.h"

namespace torv::gui {

bool OpenWithDesktop(const std::string& path) {
  const QString file = QString::fromStdString(path);
  // Without a desktop session Qt knows no opener; xdg-open may still.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file)) || QProcess::startDetached("xdg-open", {file});
}

bool ComposeMailWith(const std::string& path) {
  const QString file = QString::fromStdString(path);
  // Each branch reports only whether the process could be started, not what it then did with the
  // file.
  if (platform::MarkerFileExists())
    return QProcess::startDetached("thunderbird", {"-compose", "attachment='" + file + "'"});
  return QProcess::startDetached("xdg-email", {"--attach", file});
}

}  // namespace torv::gui
