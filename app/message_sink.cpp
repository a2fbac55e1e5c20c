// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/message_sink.h"

#include <QMessageBox>
#include <QString>

namespace tolvex {

void MessageBoxSink::Show(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tolvex"), text, QMessageBox::Ok, parent_);
  // Messages quote what the user typed: show it as typed, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
}

}  // namespace tolvex
