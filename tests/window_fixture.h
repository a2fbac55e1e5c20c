// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the window tests share: a message recorder, the loopback receiver, a port holder, and a
// fixture that opens the window and types into it as a person would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHostAddress>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "app/main_window.h"
#include "app/message_sink.h"
#include "tests/fake_resolver.h"
#include "tests/loopback_receiver.h"
#include "timer/tick_timer.h"

// Readable QString failures.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace tolvex {

// The design's places are twips; the window shows 15 twips per pixel.
inline int Px(int twips) {
  return static_cast<int>(std::lround(twips / 15.0));
}

class RecordingSink final : public MessageSink {
 public:
  void Show(const QString& text) override { texts.append(text); }
  QStringList texts;
};

// Holds a local port the way another program would.
class PortHolder {
 public:
  explicit PortHolder(quint16 port) {
    held_ = socket_.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress);
  }
  [[nodiscard]] bool Held() const { return held_; }

 private:
  QUdpSocket socket_;
  bool held_ = false;
};

inline bool PortIsFree(quint16 port) {
  return PortHolder(port).Held();
}

inline QStringList Names(std::initializer_list<const char*> names) {
  QStringList list;
  for (const char* name : names)
    list.append(QString::fromUtf8(name));
  return list;
}

inline const QString OneTimeMessage = QStringLiteral("This is a one-time test message...");

class WindowTest : public ::testing::Test {
 protected:
  // Where the window's messages go: recorded in messages_, or real message boxes.
  enum class Messages { Recorded, Boxes };

  // Host names are looked up by resolver_, which answers when the test says so. A window opened
  // before is closed first, so the new one binds the local port it had, as a program started
  // again would.
  MainWindow& Open(Messages messages = Messages::Recorded) {
    window_.reset();
    resolver_ = new FakeResolver;
    window_ = std::make_unique<MainWindow>(messages == Messages::Recorded ? &messages_ : nullptr,
                                           std::unique_ptr<HostResolver>(resolver_));
    return *window_;
  }
  // Shown and active, for keyboard input and access keys.
  MainWindow& OpenActive(Messages messages = Messages::Recorded) {
    Open(messages);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    return *window_;
  }

  template <typename T = QWidget>
  T* Get(const char* name) {
    auto* found = window_->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Replaces a box's whole text as the user would: select all, paste. One change of the text.
  static void PasteOver(QLineEdit* box, const QString& text) {
    QApplication::clipboard()->setText(text);
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  }

  // Replaces a box's text by typing it, one change per character.
  static void TypeOver(QLineEdit* box, const QString& text) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
  }

  // Enter in a box: commits its edit.
  static void PressEnter(QLineEdit* box) { QTest::keyClick(box, Qt::Key_Return); }

  // A marker for the event loop: returns once it has gone round twice from now, so whatever was
  // due by now (a timer that has expired, a posted event, a ready socket) has had its turn.
  static void LetDueEventsRun() {
    QObject context;
    bool second = false;
    QTimer::singleShot(0, &context,
                       [&] { QTimer::singleShot(0, &context, [&second] { second = true; }); });
    EXPECT_TRUE(QTest::qWaitFor([&second] { return second; }, 5000));
  }

  // A click on a button of the window, as the mouse gives it.
  void Click(const char* button) { QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton); }

  // Waits (bounded) until the run has stopped by itself: the send timer is off.
  bool WaitForEnd(int ms = 10000) {
    return QTest::qWaitFor([&] { return !Get<TickTimer>("Timer1")->Enabled(); }, ms);
  }

  // Alt+D: Send's access key. The button answers with an animated click, which lands from the
  // event loop a moment later.
  void PressAltD() {
    QSignalSpy clicks(Get<QPushButton>("btnSend"), &QPushButton::clicked);
    QTest::keyClick(window_.get(), Qt::Key_D, Qt::AltModifier);
    if (clicks.isEmpty())
      clicks.wait(2000);
    EXPECT_EQ(clicks.count(), 1);
  }

  RecordingSink messages_;
  FakeResolver* resolver_ = nullptr;  // owned by the window
  std::unique_ptr<MainWindow> window_;
};

}  // namespace tolvex
