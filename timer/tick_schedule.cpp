// SPDX-License-Identifier: GPL-3.0-or-later
#include "timer/tick_schedule.h"

#include <string>

#include "traffic/error.h"

namespace tolvex {

namespace {

void CheckInterval(std::int32_t ms) {
  if (ms < 0) {
    throw Error(errc::InvalidArgument,
                "Invalid timer interval " + std::to_string(ms) + " ms: it must be 0 or more");
  }
}

}  // namespace

TickSchedule::Wait TickSchedule::SetInterval(std::int32_t ms, Nanoseconds now) {
  CheckInterval(ms);
  intervalMs_ = ms;
  // Inside the handler the next due time is chained from the current one once the handler returns,
  // unless the handler restarted the timer.
  if (!SetIntervalReadsNow())
    return Wait::Keep;
  due_ = now + IntervalNs();
  return inHandler_ || held_ ? Wait::Keep : Wait::Rearm;
}

TickSchedule::Wait TickSchedule::Reschedule(std::int32_t ms, Nanoseconds now) {
  if (!enabled_ || inHandler_)
    return SetInterval(ms, now);
  CheckInterval(ms);
  intervalMs_ = ms;
  due_ = std::max(lastStart_ + IntervalNs(), now);
  return held_ ? Wait::Keep : Wait::Rearm;
}

TickSchedule::Wait TickSchedule::SetEnabled(bool enabled, Nanoseconds now) {
  if (enabled == enabled_)
    return Wait::Keep;
  enabled_ = enabled;
  held_ = false;
  if (!enabled)
    return Wait::Stop;
  lastStart_ = now;
  due_ = now + IntervalNs();
  if (inHandler_) {
    restartedInHandler_ = true;
    return Wait::Keep;
  }
  return Wait::Rearm;
}

TickSchedule::Wait TickSchedule::SetHeld(bool held) {
  if (held == held_ || !enabled_)
    return Wait::Keep;
  held_ = held;
  if (held)
    return Wait::Stop;
  return inHandler_ ? Wait::Keep : Wait::Rearm;
}

TickSchedule::Wake TickSchedule::OnWake(Nanoseconds now) {
  // A modal loop run by the handler must not re-enter it; the wait is not armed meanwhile, so this
  // only drops a stray wake-up.
  if (!enabled_ || inHandler_ || held_)
    return Wake::Stale;
  if (now < due_)
    return Wake::Early;
  sliceEnd_ = now + kZeroIntervalSlice;
  Begin(now);
  return Wake::Fire;
}

void TickSchedule::EndFiring(Nanoseconds now) {
  inHandler_ = false;
  // A firing given back by a hold keeps its due time.
  if (enabled_ && !restartedInHandler_ && !held_)
    due_ = NextDue(due_, IntervalNs(), now);
}

bool TickSchedule::NextInSlice(Nanoseconds now) {
  if (!enabled_ || held_ || intervalMs_ != 0 || now >= sliceEnd_)
    return false;
  Begin(now);
  return true;
}

std::optional<TickSchedule::Nanoseconds> TickSchedule::FiringStart() const noexcept {
  if (!inHandler_)
    return std::nullopt;
  return lastStart_;
}

TickSchedule::Nanoseconds TickSchedule::IntervalNs() const noexcept {
  return std::chrono::milliseconds(intervalMs_);  // at most about 2.1e15 ns: no overflow
}

void TickSchedule::Begin(Nanoseconds now) noexcept {
  lastStart_ = now;
  inHandler_ = true;
  restartedInHandler_ = false;
}

}  // namespace tolvex
