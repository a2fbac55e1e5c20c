// SPDX-License-Identifier: GPL-3.0-or-later
#include "timer/tick_timer.h"

#include <QPointer>
#include <QTimer>
#include <utility>

namespace tolvex {

using namespace std::chrono_literals;

TickTimer::TickTimer(QObject* parent, Precision precision) : QObject(parent) {
  coarse_ = new QTimer(this);
  coarse_->setSingleShot(true);
  coarse_->setTimerType(Qt::PreciseTimer);
  connect(coarse_, &QTimer::timeout, this, &TickTimer::Fire);
  if (precision == Precision::Fine)
    fine_ = MakeFineWait(*this, [this] { Fire(); });
}

TickTimer::~TickTimer() = default;

void TickTimer::SetHandler(std::function<void()> handler) {
  if (schedule_.InHandler()) {
    // The running std::function must stay alive until it returns.
    nextHandler_ = std::move(handler);
    handlerReplaced_ = true;
    return;
  }
  handler_ = std::move(handler);
}

void TickTimer::SetInterval(std::int32_t ms) {
  // Every tick sets the interval: at interval 0, reading the clock each time took about 6 % of the
  // window's time.
  Apply(schedule_.SetInterval(
      ms, schedule_.SetIntervalReadsNow() ? Now() : std::chrono::nanoseconds{0}));
}

void TickTimer::Reschedule(std::int32_t ms) {
  Apply(schedule_.Reschedule(ms, Now()));
}

void TickTimer::SetHeld(bool held) {
  Apply(schedule_.SetHeld(held));
}

void TickTimer::SetEnabled(bool enabled) {
  Apply(schedule_.SetEnabled(enabled, Now()));
}

TickTimer::Precision TickTimer::EffectivePrecision() const noexcept {
  return fine_ ? Precision::Fine : Precision::WholeMs;
}

std::optional<std::chrono::nanoseconds> TickTimer::FiringStart() const noexcept {
  return schedule_.FiringStart();
}

std::chrono::nanoseconds TickTimer::Now() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
}

void TickTimer::Apply(TickSchedule::Wait wait) {
  switch (wait) {
    case TickSchedule::Wait::Keep:
      return;
    case TickSchedule::Wait::Rearm:
      Arm();
      return;
    case TickSchedule::Wait::Stop:
      Disarm();
      return;
  }
}

void TickTimer::Fire() {
  switch (schedule_.OnWake(Now())) {
    case TickSchedule::Wake::Stale:
      return;
    case TickSchedule::Wake::Early:
      Arm();
      return;
    case TickSchedule::Wake::Fire:
      break;
  }
  // The handler may destroy the timer (closing the window from a modal loop); touch no member then.
  const QPointer<TickTimer> alive(this);
  std::chrono::nanoseconds now{};
  do {
    try {
      if (handler_)
        handler_();
    } catch (...) {
      if (alive) {
        HandlerReturned(Now());
        Arm();
      }
      throw;
    }
    if (!alive)
      return;
    // One reading ends this firing and starts the next: at interval 0 the clock is read once a
    // firing, and the handler can have that reading too (FiringStart).
    now = Now();
    HandlerReturned(now);
  } while (schedule_.NextInSlice(now));
  Arm();
}

void TickTimer::HandlerReturned(std::chrono::nanoseconds now) {
  schedule_.EndFiring(now);
  if (handlerReplaced_) {
    handler_ = std::exchange(nextHandler_, nullptr);
    handlerReplaced_ = false;
  }
}

void TickTimer::Arm() {
  if (!schedule_.Enabled() || schedule_.Held())
    return;
  if (fine_ && schedule_.Interval() > 0) {
    coarse_->stop();
    if (fine_->Arm(schedule_.Due()))
      return;
    // Should the system refuse, the coarse timer still keeps the run going.
  }
  if (fine_)
    fine_->Disarm();
  const std::chrono::nanoseconds wait = schedule_.Due() - Now();
  // Qt takes whole ms. Rounding up keeps the rule that nothing fires before it is due; the chained
  // due times still keep the mean rate right.
  const auto ms = wait > 0ns ? std::chrono::ceil<std::chrono::milliseconds>(wait).count() : 0;
  coarse_->start(static_cast<int>(ms));
}

void TickTimer::Disarm() noexcept {
  coarse_->stop();
  if (fine_)
    fine_->Disarm();
}

std::int64_t TickStartCounter::Now() const {
  return timer_.FiringStartOrNow().count();
}

}  // namespace tolvex
