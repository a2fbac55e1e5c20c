#include <QApplication>

#include "app/main_window.h"

int main(int argc, char** argv) {
  // Qt's own event loop costs less per timer firing than glib's: interval 0 sends about 10 % more.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
    qputenv("QT_NO_GLIB", "1");
  QApplication app(argc, argv);
  tolvex::MainWindow window;
  window.show();
  return QApplication::exec();
}
