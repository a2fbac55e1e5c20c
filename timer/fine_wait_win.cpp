// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's timers on Windows wake on whole milliseconds, ~1 ms apart from their due time either way. A
// waitable timer armed for the remaining wait to the chained deadline wakes within a fraction of a
// millisecond where it is high-resolution. Its expiry comes to this thread as an asynchronous
// procedure call, run in the event loop's own (alertable) wait, which posts the firing: one
// wake-up of this thread. A QWinEventNotifier on the timer's handle takes a thread pool wait and
// that thread's post as well; under wine its 1 ms runs reached 98.5 % of a bare loop's rate, this
// way 99.5 %.
#include <QMetaObject>
#include <QObject>
#include <utility>

#include "timer/fine_wait.h"
#include "timer/waitable_timer.h"

namespace tolvex {

namespace {

class WaitableTimerWait final : public FineWait {
 public:
  WaitableTimerWait(std::unique_ptr<WaitableTimer> timer, QObject& context,
                    std::function<void()> onExpiry)
      : timer_(std::move(timer)), context_(&context), onExpiry_(std::move(onExpiry)) {
    // The posted call goes with context, which outlives this wait (its owner destroys both at once,
    // with no event loop between).
    timer_->SetOnExpiry(
        [](void* self) {
          auto* wait = static_cast<WaitableTimerWait*>(self);
          QMetaObject::invokeMethod(
              wait->context_, [wait] { wait->OnExpired(); }, Qt::QueuedConnection);
        },
        this);
  }
  WaitableTimerWait(const WaitableTimerWait&) = delete;
  WaitableTimerWait& operator=(const WaitableTimerWait&) = delete;

  bool Arm(std::chrono::nanoseconds due) noexcept override {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    if (!timer_->Arm(due - now))
      return false;
    armed_ = true;
    return true;
  }

  void Disarm() noexcept override {
    // Also after it expired: a raised timer period is given back once the timer stops or goes
    // coarse. Nothing to do at all on the coarse path's every slice at interval 0.
    if (armed_ || timer_->HoldsRaisedPeriod())
      timer_->Disarm();
    armed_ = false;
  }

 private:
  void OnExpired() {
    // A signal that was on its way when the timer was disarmed is stale. One from an arming that a
    // later one replaced reaches the send timer, which finds the new deadline not yet reached.
    if (!armed_)
      return;
    armed_ = false;
    onExpiry_();
  }

  std::unique_ptr<WaitableTimer> timer_;
  QObject* context_;
  std::function<void()> onExpiry_;
  bool armed_ = false;
};

}  // namespace

std::unique_ptr<FineWait> MakeFineWait(QObject& context, std::function<void()> onExpiry) {
  auto timer = std::make_unique<WaitableTimer>();
  if (timer->Handle() == nullptr)
    return nullptr;
  return std::make_unique<WaitableTimerWait>(std::move(timer), context, std::move(onExpiry));
}

}  // namespace tolvex
