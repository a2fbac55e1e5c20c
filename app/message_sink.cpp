// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/message_sink.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <utility>

namespace tolvex {
namespace {

// Drops the person's input to one window while a message is up, and brings the message forward
// when the window is clicked: a modal box without the modality that would swallow a close.
class InputBlocker final : public QObject {
 public:
  InputBlocker(QWidget* window, QWidget* message) : window_(window), message_(message) {
    qApp->installEventFilter(this);
  }
  ~InputBlocker() override { qApp->removeEventFilter(this); }
  Q_DISABLE_COPY_MOVE(InputBlocker)

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
        break;
      default:
        return false;
    }
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || window_ == nullptr || widget->window() != window_->window())
      return false;
    if (event->type() == QEvent::MouseButtonPress && message_ != nullptr) {
      message_->raise();
      message_->activateWindow();
    }
    return true;
  }

 private:
  QPointer<QWidget> window_;
  QPointer<QWidget> message_;
};

}  // namespace

void MessageBoxSink::Show(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tolvex"), text, QMessageBox::Ok, parent_);
  // Messages quote what the user typed: show it as typed, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::NonModal);
  const InputBlocker blocker(parent_, &box);
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  open_ = &box;
  box.show();
  box.raise();
  box.activateWindow();
  loop.exec();
  open_ = nullptr;
}

void MessageBoxSink::CloseOpen() {
  if (open_ != nullptr)
    open_->done(QMessageBox::Ok);
}

void MessageGate::Show(const QString& text) {
  if (closing_)
    return;
  if (open_) {
    Queue(text);
    return;
  }
  open_ = true;
  shown_.Show(text);
  ShowWaiting();
}

void MessageGate::Post(const QString& text) {
  if (closing_)
    return;
  Queue(text);
  if (open_ || std::exchange(posted_, true))
    return;  // the open box's loop, or the call posted already, shows it
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        posted_ = false;
        if (!open_ && !closing_ && !waiting_.isEmpty()) {
          open_ = true;
          ShowWaiting();
        }
      },
      Qt::QueuedConnection);
}

void MessageGate::Queue(const QString& text) {
  if (!waiting_.contains(text) && waiting_.size() < kMostWaiting)
    waiting_.append(text);
}

void MessageGate::ShowWaiting() {
  while (!waiting_.isEmpty() && !closing_)
    shown_.Show(waiting_.takeFirst());
  open_ = false;
}

void MessageGate::CloseOpen() {
  closing_ = true;
  waiting_.clear();
  shown_.CloseOpen();
}

}  // namespace tolvex
