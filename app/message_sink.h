// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class QMessageBox;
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

  // Returns when the person has closed the message.
  virtual void Show(const QString& text) = 0;
  // Closes the message being shown, if any, as its OK button would.
  virtual void CloseOpen() {}
};

// A box with the text, an OK button only, no icon and the program's name as its title. The window
// takes no input while it is open, as with a modal box, but can still be closed: that closes the
// box too (a modal box would swallow the close).
class MessageBoxSink final : public MessageSink {
 public:
  explicit MessageBoxSink(QWidget* parent) : parent_(parent) {}

  void Show(const QString& text) override;
  void CloseOpen() override;

 private:
  QWidget* parent_ = nullptr;
  QPointer<QMessageBox> open_;
};

// One message box at a time. A message that comes while one is open waits its turn (the same text
// once); while any is open, Open() is true, so the window commits no edit, and the run, told when
// the first opens and the last closes, runs no tick.
class MessageGate final : public MessageSink {
 public:
  explicit MessageGate(MessageSink& shown) : shown_(shown) {}

  // Shows text and then every message that came meanwhile. Called while a message is open, it
  // only queues text and returns at once.
  void Show(const QString& text) override;
  // Closes the open message and drops the waiting ones: the window is closing.
  void CloseOpen() override;
  [[nodiscard]] bool Open() const noexcept { return open_; }
  // Runs with true before the first message shows, and with false after the last waiting one has
  // closed (not when the window closes them).
  void SetOnOpenChanged(std::function<void(bool open)> changed) { changed_ = std::move(changed); }

  // Messages past this many waiting are dropped: nobody reads a thousand boxes.
  static constexpr int kMostWaiting = 20;

 private:
  MessageSink& shown_;
  bool open_ = false;
  bool closing_ = false;
  QStringList waiting_;
  std::function<void(bool)> changed_;
};

}  // namespace tolvex
