// SPDX-License-Identifier: GPL-3.0-or-later
#include "timer/tick_timer.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <string>
#include <utility>

#include "traffic/error.h"

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>

#include <ctime>
#endif

namespace tolvex {

using namespace std::chrono_literals;

TickTimer::TickTimer(QObject* parent, Precision precision) : QObject(parent) {
  coarse_ = new QTimer(this);
  coarse_->setSingleShot(true);
  coarse_->setTimerType(Qt::PreciseTimer);
  connect(coarse_, &QTimer::timeout, this, &TickTimer::Fire);
#ifdef __linux__
  // Qt's timers wake the event loop on whole milliseconds only. A timerfd armed with an absolute
  // deadline wakes it within microseconds, and the deadline is the very one that chaining computed.
  // steady_clock is CLOCK_MONOTONIC on Linux, so due_ needs no conversion. Timer slack does not
  // apply to a timerfd's expiry, so the thread's slack is left alone; a busy-wait before the
  // deadline was tried and dropped: it cost up to a sixth of a core at 1 ms without improving the
  // late tail, which is the system's wake-up latency.
  if (precision == Precision::Fine) {
    fineFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fineFd_ >= 0) {
      fineNotifier_ = new QSocketNotifier(fineFd_, QSocketNotifier::Read, this);
      connect(fineNotifier_, &QSocketNotifier::activated, this, &TickTimer::OnFineTimerReady);
    }
  }
#elif defined(_WIN32)
  // Qt's timers on Windows wake on whole milliseconds, ~1 ms apart from their due time either way.
  // A waitable timer armed for the remaining wait to the chained deadline wakes within a fraction
  // of a millisecond where it is high-resolution. Its expiry comes to this thread as an
  // asynchronous procedure call, run in the event loop's own (alertable) wait, which posts the
  // firing: one wake-up of this thread. A QWinEventNotifier on the timer's handle takes a thread
  // pool wait and that thread's post as well; under wine its 1 ms runs reached 98.5 % of a bare
  // loop's rate, this way 99.5 %.
  if (precision == Precision::Fine) {
    fineTimer_ = std::make_unique<WaitableTimer>();
    if (fineTimer_->Handle() != nullptr) {
      fineTimer_->SetOnExpiry(
          [](void* self) {
            auto* timer = static_cast<TickTimer*>(self);
            QMetaObject::invokeMethod(
                timer, [timer] { timer->OnFineTimerReady(); }, Qt::QueuedConnection);
          },
          this);
    } else {
      fineTimer_.reset();
    }
  }
#else
  Q_UNUSED(precision);
#endif
}

TickTimer::~TickTimer() {
#ifdef __linux__
  delete fineNotifier_;  // stop watching before the descriptor goes away
  if (fineFd_ >= 0)
    ::close(fineFd_);
#endif
}

void TickTimer::SetHandler(std::function<void()> handler) {
  if (inHandler_) {
    // The running std::function must stay alive until it returns.
    nextHandler_ = std::move(handler);
    handlerReplaced_ = true;
    return;
  }
  handler_ = std::move(handler);
}

namespace {

void CheckInterval(std::int32_t ms) {
  if (ms < 0) {
    throw Error(errc::InvalidArgument,
                "Invalid timer interval " + std::to_string(ms) + " ms: it must be 0 or more");
  }
}

}  // namespace

void TickTimer::SetInterval(std::int32_t ms) {
  CheckInterval(ms);
  intervalMs_ = ms;
  if (!enabled_)
    return;
  // Inside the handler the next due time is chained from the current one once the handler returns,
  // unless the handler restarted the timer.
  if (inHandler_ && !restartedInHandler_)
    return;
  due_ = Now() + IntervalNs();
  if (!inHandler_)
    Arm();
}

void TickTimer::Reschedule(std::int32_t ms) {
  if (!enabled_ || inHandler_) {
    SetInterval(ms);
    return;
  }
  CheckInterval(ms);
  intervalMs_ = ms;
  due_ = std::max(lastStart_ + IntervalNs(), Now());
  Arm();
}

void TickTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_)
    return;
  enabled_ = enabled;
  if (!enabled) {
    coarse_->stop();
    DisarmFine();
    return;
  }
  lastStart_ = Now();
  due_ = lastStart_ + IntervalNs();
  if (inHandler_) {
    restartedInHandler_ = true;  // armed when the handler returns
    return;
  }
  Arm();
}

TickTimer::Precision TickTimer::EffectivePrecision() const noexcept {
#ifdef _WIN32
  return fineTimer_ ? Precision::Fine : Precision::WholeMs;
#else
  return fineNotifier_ != nullptr ? Precision::Fine : Precision::WholeMs;
#endif
}

std::chrono::nanoseconds TickTimer::Now() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
}

std::chrono::nanoseconds TickTimer::IntervalNs() const noexcept {
  return std::chrono::milliseconds(intervalMs_);  // at most about 2.1e15 ns: no overflow
}

void TickTimer::OnFineTimerReady() {
#ifdef __linux__
  std::uint64_t expirations = 0;
  // Reading clears the readiness. Nothing to read means the timer was re-armed or disarmed after
  // the event loop saw it ready: that firing no longer stands.
  if (::read(fineFd_, &expirations, sizeof expirations) != sizeof expirations)
    return;
#else
  // A signal that was on its way when the timer was disarmed is stale. One from an arming that a
  // later one replaced is caught by Fire, which finds the new deadline not yet reached.
  if (!fineArmed_)
    return;
#endif
  fineArmed_ = false;
  Fire();
}

void TickTimer::Fire() {
  // A modal loop run by the handler must not re-enter it; the timer is not armed meanwhile, so this
  // only guards against a stray wake-up.
  if (!enabled_ || inHandler_)
    return;
  std::chrono::nanoseconds now = Now();
  // Some timers wake before their due time (Qt's and Windows' under wine, by up to ~1 ms): nothing
  // is sent early, the wait is armed again for what is left.
  if (now < due_) {
    Arm();
    return;
  }
  // The handler may destroy the timer (closing the window from a modal loop); touch no member then.
  const QPointer<TickTimer> alive(this);
  // At interval 0 one pass of the event loop costs more than a send tick itself, so firings run
  // back to back for a short slice before the loop gets its turn: input waits at most that long.
  const std::chrono::nanoseconds sliceEnd = now + kZeroIntervalSlice;
  for (;;) {
    lastStart_ = now;
    inHandler_ = true;
    restartedInHandler_ = false;
    try {
      if (handler_)
        handler_();
    } catch (...) {
      if (alive) {
        AfterHandler(Now());
        Arm();
      }
      throw;
    }
    if (!alive)
      return;
    // One reading ends this firing and starts the next: at interval 0 the clock is read once a
    // firing, and the handler can have that reading too (FiringStart).
    now = Now();
    AfterHandler(now);
    if (!enabled_ || intervalMs_ != 0 || now >= sliceEnd)
      break;
  }
  if (enabled_)
    Arm();
}

void TickTimer::AfterHandler(std::chrono::nanoseconds now) {
  inHandler_ = false;
  if (handlerReplaced_) {
    handler_ = std::exchange(nextHandler_, nullptr);
    handlerReplaced_ = false;
  }
  if (enabled_ && !restartedInHandler_)
    due_ = NextDue(due_, IntervalNs(), now);
}

std::optional<std::chrono::nanoseconds> TickTimer::FiringStart() const noexcept {
  if (!inHandler_)
    return std::nullopt;
  return lastStart_;
}

std::int64_t TickStartCounter::Now() const {
  if (const auto start = timer_.FiringStart())
    return start->count();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             TickTimer::Clock::now().time_since_epoch())
      .count();
}

void TickTimer::Arm() {
  if (!enabled_)
    return;
#ifdef __linux__
  if (fineNotifier_ != nullptr && intervalMs_ > 0) {
    coarse_->stop();
    // A zero it_value would disarm; any due time is far past the clock's epoch, but stay safe.
    const std::int64_t due = due_ > 0ns ? due_.count() : 1;
    itimerspec deadline{};
    deadline.it_value.tv_sec = static_cast<time_t>(due / 1'000'000'000);
    deadline.it_value.tv_nsec = static_cast<long>(due % 1'000'000'000);
    if (::timerfd_settime(fineFd_, TFD_TIMER_ABSTIME, &deadline, nullptr) == 0) {
      fineArmed_ = true;
      return;
    }
    // Cannot fail with valid arguments; should it, the coarse timer still keeps the run going.
  }
#elif defined(_WIN32)
  if (fineTimer_ && intervalMs_ > 0) {
    coarse_->stop();
    if (fineTimer_->Arm(due_ - Now())) {
      fineArmed_ = true;
      return;
    }
  }
#endif
  DisarmFine();
  const std::chrono::nanoseconds wait = due_ - Now();
  // Qt takes whole ms. Rounding up keeps the rule that nothing fires before it is due; the chained
  // due times still keep the mean rate right.
  const auto ms = wait > 0ns ? std::chrono::ceil<std::chrono::milliseconds>(wait).count() : 0;
  coarse_->start(static_cast<int>(ms));
}

void TickTimer::DisarmFine() noexcept {
#ifdef __linux__
  if (!fineArmed_)
    return;
  const itimerspec off{};
  ::timerfd_settime(fineFd_, 0, &off, nullptr);
  fineArmed_ = false;
#elif defined(_WIN32)
  // Also after it expired: a raised timer period is given back once the timer stops or goes
  // coarse. Nothing to do at all on the coarse path's every slice at interval 0.
  if (fineTimer_ && (fineArmed_ || fineTimer_->HoldsRaisedPeriod()))
    fineTimer_->Disarm();
  fineArmed_ = false;
#endif
}

}  // namespace tolvex
