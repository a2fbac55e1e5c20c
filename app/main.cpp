// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QIcon>

#include "app/main_window.h"

int main(int argc, char** argv) {
  // Qt's own event loop costs less per timer firing than glib's: interval 0 sends about 10 % more.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
    qputenv("QT_NO_GLIB", "1");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tolvex"));
  QApplication::setApplicationVersion(QStringLiteral(TOLVEX_VERSION));
  // Lets Wayland (the app id) and X11 desktops tie the window to the installed desktop entry.
  QGuiApplication::setDesktopFileName(QStringLiteral(TOLVEX_APP_ID));
  QIcon icon;
  const QDir icons(QStringLiteral(":/icons"));
  for (const QString& png : icons.entryList({QStringLiteral("*.png")}))
    icon.addFile(icons.filePath(png));
  QApplication::setWindowIcon(icon);
  tolvex::MainWindow window;
  window.show();
  return QApplication::exec();
}
