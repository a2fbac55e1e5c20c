// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class QString;
class QWidget;

namespace tolvex {

// The one way the window shows a modal message. Tests substitute a recorder, since some messages
// come from the load reaction, which runs before there is a window to click on.
class MessageSink {
 public:
  MessageSink() = default;
  virtual ~MessageSink() = default;
  Q_DISABLE_COPY_MOVE(MessageSink)

  virtual void Show(const QString& text) = 0;
};

// A modal box with the text, an OK button only, no icon and the program's name as its title.
class MessageBoxSink final : public MessageSink {
 public:
  explicit MessageBoxSink(QWidget* parent) : parent_(parent) {}

  void Show(const QString& text) override;

 private:
  QWidget* parent_ = nullptr;
};

}  // namespace tolvex
