// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace tolvex {

// How far behind its chain of deadlines the send timer must fall, beyond one interval, before it
// counts as stalled. Every lag below it is caught up by firing at once; this is longer than any
// wake-up latency or tick cost seen in running (well under 1 ms on Linux, a few ms on a loaded
// machine or under wine, and Windows' default timer tick of 15.6 ms) and shorter than what a
// person causes (a modal box or a window dragged: a tenth of a second and more). At 1 ms a catch-up
// sends at most about 20 datagrams back to back, as a bare deadline loop would.
inline constexpr std::chrono::nanoseconds kStallThreshold = std::chrono::milliseconds(20);

// When the firing after one that was due at previousDue is due, given the interval in force once
// its handler has run and the time now (all on one clock). Deadlines chain, so neither the
// handler's run time nor the wake-up latency accumulates into the rate, and short intervals (0 ms
// among drawn ones) move no later deadline. A chain behind by more than one interval and more than
// kStallThreshold restarts from now instead of firing its backlog back to back.
[[nodiscard]] constexpr std::chrono::nanoseconds NextDue(std::chrono::nanoseconds previousDue,
                                                         std::chrono::nanoseconds interval,
                                                         std::chrono::nanoseconds now) noexcept {
  const std::chrono::nanoseconds chained = previousDue + interval;
  return now - chained > std::max(interval, kStallThreshold) ? now + interval : chained;
}

// When the send timer fires, without a clock: every call takes the time now (ns on one steady
// clock), and says what the waiting layer has to do. The layer waits for Due() while Enabled(),
// calls OnWake when its wait ends, runs the handler for each firing that begins, and calls
// EndFiring when the handler returns.
class TickSchedule {
 public:
  using Nanoseconds = std::chrono::nanoseconds;
  // How long firings at interval 0 run back to back before the event loop gets its turn.
  static constexpr Nanoseconds kZeroIntervalSlice = std::chrono::microseconds(200);

  // What the waiting layer does after a call: keep its wait (also when it has none), wait for
  // Due() anew, or stop waiting.
  enum class Wait { Keep, Rearm, Stop };
  // What a wake-up finds: nothing to fire (disabled, or inside the handler), the deadline not yet
  // reached (some timers wake early: wait again, nothing is sent early), or a firing that begins.
  enum class Wake { Stale, Early, Fire };

  // 0 to 2,147,483,647 ms; a negative interval throws Error(errc::InvalidArgument) and changes
  // nothing. While enabled and outside the handler, the next firing becomes due ms from now; inside
  // the handler, the new interval counts from the due time of the current firing.
  Wait SetInterval(std::int32_t ms, Nanoseconds now);
  // Whether SetInterval now would read its now: not while disabled, nor inside the handler unless
  // it restarted the schedule. The send tick sets the interval on every tick, so the caller reads
  // the clock only where it counts.
  [[nodiscard]] bool SetIntervalReadsNow() const noexcept {
    return enabled_ && !(inHandler_ && !restartedInHandler_);
  }
  // From inside the handler, or while disabled, the same as SetInterval. Otherwise the next firing
  // becomes due ms after the latest firing began (or the timer was enabled): at once if that has
  // passed.
  Wait Reschedule(std::int32_t ms, Nanoseconds now);
  // Enabling makes the first firing due Interval ms from now, also from inside the handler (the
  // chain is broken then, and the wait is armed once the handler returns); enabling an enabled
  // schedule changes nothing. Disabling drops every further firing, one already due included.
  Wait SetEnabled(bool enabled, Nanoseconds now);
  // While held (a link that takes nothing yet), no firing begins; the schedule stays enabled and
  // keeps its chain. Holding from inside the handler gives the current firing back: it counts as
  // not come, its due time stands. Releasing waits for that due time again, most likely passed, so
  // the firing comes at once and the time held is lateness like any other: caught up, or the chain
  // restarted from now once it is a stall (NextDue). Disabling ends a hold.
  Wait SetHeld(bool held);

  // The wait has ended at now. On Fire the firing has begun: the handler runs next.
  Wake OnWake(Nanoseconds now);
  // The handler of the current firing returned at now: the next due time chains from this one's.
  void EndFiring(Nanoseconds now);
  // After EndFiring: whether another firing begins at once, at now. At interval 0 firings run back
  // to back for kZeroIntervalSlice from the wake-up, as one pass of the event loop costs more than
  // a send tick; then the event loop gets its turn.
  bool NextInSlice(Nanoseconds now);

  [[nodiscard]] std::int32_t Interval() const noexcept { return intervalMs_; }
  [[nodiscard]] bool Enabled() const noexcept { return enabled_; }
  [[nodiscard]] bool Held() const noexcept { return held_; }
  [[nodiscard]] Nanoseconds Due() const noexcept { return due_; }
  [[nodiscard]] bool InHandler() const noexcept { return inHandler_; }
  // Inside the handler: when the current firing began. Outside it: nothing.
  [[nodiscard]] std::optional<Nanoseconds> FiringStart() const noexcept;
  // When the latest firing began, or when the schedule was enabled if none has begun since.
  [[nodiscard]] Nanoseconds LastStart() const noexcept { return lastStart_; }

 private:
  [[nodiscard]] Nanoseconds IntervalNs() const noexcept;
  void Begin(Nanoseconds now) noexcept;

  std::int32_t intervalMs_ = 0;
  bool enabled_ = false;
  Nanoseconds due_{0};
  // When the latest firing began, or when the schedule was enabled if none has begun since.
  Nanoseconds lastStart_{0};
  Nanoseconds sliceEnd_{0};
  bool inHandler_ = false;
  // The handler disabled and re-enabled the timer: the chain is broken, so the due time that
  // SetEnabled(true) chose stands instead of one chained from the current firing.
  bool restartedInHandler_ = false;
  bool held_ = false;
};

}  // namespace tolvex
