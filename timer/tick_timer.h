// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "timer/fine_wait.h"
#include "timer/tick_schedule.h"
#include "traffic/counter.h"
#include "traffic/interval_timer.h"

class QTimer;

namespace tolvex {

// The send timer of the window: fires its handler on the event loop of the thread it lives on (the
// GUI thread), at Interval ms spacing measured from due time to due time. Interval 0 fires back to
// back for up to kZeroIntervalSlice, then again as soon as the event loop has handled what is
// pending (input, paint, posted events, other timers).
// The handler never runs nested in itself: a firing that falls due while it runs a modal loop waits
// until it returns. Create it on the thread whose event loop is to fire it and use it there only.
// When it fires is TickSchedule's rule; this class waits for it and runs the handler.
class TickTimer final : public QObject, public IntervalTimer {
  Q_OBJECT

 public:
  enum class Precision {
    // Sub-millisecond deadlines (a Linux timerfd on CLOCK_MONOTONIC; on Windows a waitable timer,
    // high-resolution where the system has one); whole ms where unavailable.
    Fine,
    // Qt's precise timer: deadlines rounded to whole ms, right on average, single gaps off by 1 ms.
    WholeMs,
  };
  using Clock = std::chrono::steady_clock;
  // How long firings at interval 0 run back to back before the event loop gets its turn.
  static constexpr std::chrono::nanoseconds kZeroIntervalSlice = TickSchedule::kZeroIntervalSlice;

  explicit TickTimer(QObject* parent = nullptr, Precision precision = Precision::Fine);
  ~TickTimer() override;
  Q_DISABLE_COPY_MOVE(TickTimer)

  // Called on every firing. May be replaced at any time, also from inside the handler (the new one
  // takes over from the next firing). An empty handler lets the timer fire without effect. The
  // handler should catch its own errors: Qt's event loop does not carry exceptions (one that
  // escapes still leaves the timer scheduled as usual).
  void SetHandler(std::function<void()> handler);

  // 0 to 2,147,483,647 ms; a negative interval throws Error(errc::InvalidArgument) and changes
  // nothing. While enabled and outside the handler, the next firing becomes due Interval ms from
  // now; from inside the handler, the new interval counts from the due time of the current firing.
  void SetInterval(std::int32_t ms) override;
  [[nodiscard]] std::int32_t Interval() const override { return schedule_.Interval(); }
  // Enabling a disabled timer makes the first firing due Interval ms from now; enabling an enabled
  // one changes nothing. Disabling stops every further firing, including one already due.
  void SetEnabled(bool enabled) override;
  [[nodiscard]] bool Enabled() const override { return schedule_.Enabled(); }
  // From inside the handler, the same as SetInterval.
  void Reschedule(std::int32_t ms) override;
  // See TickSchedule::SetHeld.
  void SetHeld(bool held) override;

  // The precision in effect: Fine falls back to WholeMs where the system offers no fine timer.
  [[nodiscard]] Precision EffectivePrecision() const noexcept;

  // Inside the handler: the reading of Clock (ns since its epoch) that began the current firing.
  // Outside it: nothing.
  [[nodiscard]] std::optional<std::chrono::nanoseconds> FiringStart() const noexcept;
  // The same inside the handler, the clock's reading now outside it: what the interval meter reads
  // on every tick, without an optional's round trip through memory, which stalled each read.
  [[nodiscard]] std::chrono::nanoseconds FiringStartOrNow() const noexcept {
    return schedule_.InHandler() ? schedule_.LastStart() : Now();
  }

 private:
  [[nodiscard]] static std::chrono::nanoseconds Now() noexcept;
  void Apply(TickSchedule::Wait wait);
  void Fire();
  void HandlerReturned(std::chrono::nanoseconds now);
  void Arm();
  void Disarm() noexcept;

  std::function<void()> handler_;
  std::function<void()> nextHandler_;
  bool handlerReplaced_ = false;

  TickSchedule schedule_;
  QTimer* coarse_ = nullptr;        // interval 0, and all firings in WholeMs precision
  std::unique_ptr<FineWait> fine_;  // nullptr when not in use
};

// The steady clock in ns for the interval meter, read as the timer reads it: inside a firing of
// timer, the firing's start (no second reading for the same moment); elsewhere the clock itself.
class TickStartCounter final : public Counter {
 public:
  explicit TickStartCounter(const TickTimer& timer) : timer_(timer) {}
  [[nodiscard]] std::int64_t Now() const override;
  [[nodiscard]] std::int64_t Frequency() const override { return 1'000'000'000; }

 private:
  const TickTimer& timer_;
};

}  // namespace tolvex
