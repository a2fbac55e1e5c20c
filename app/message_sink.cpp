#include "app/message_sink.h"

#include <QMessageBox>
#include <QString>

namespace tolvex {

void MessageBoxSink::Show(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tolvex"), text, QMessageBox::Ok, parent_);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
}

}  // namespace tolvex
