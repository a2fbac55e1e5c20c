// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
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
// once); while any is open, Open() is true, so the window commits no edit. The send timer goes on
// firing inside a box's event loop: a tick's message is posted, so no box ever opens from inside a
// tick that another box's loop started.
class MessageGate final : public MessageSink {
 public:
  explicit MessageGate(MessageSink& shown) : shown_(shown) {}

  // Shows text and then every message that came meanwhile. Called while a message is open, it
  // only queues text and returns at once.
  void Show(const QString& text) override;
  // Queues text and returns at once; the box opens from the event loop, once the event being
  // handled is done, after the messages already waiting.
  void Post(const QString& text);
  // Closes the open message and drops the waiting ones: the window is closing.
  void CloseOpen() override;
  [[nodiscard]] bool Open() const noexcept { return open_; }

  // Messages past this many waiting are dropped: nobody reads a thousand boxes.
  static constexpr int kMostWaiting = 20;

 private:
  void Queue(const QString& text);
  // Shows the waiting messages, one after the other, unless one is open already.
  void ShowWaiting();

  MessageSink& shown_;
  bool open_ = false;
  bool closing_ = false;
  bool posted_ = false;
  QStringList waiting_;
  // Where posted messages are delivered from; gone with the gate, so none comes after it.
  QObject context_;
};

}  // namespace tolvex
