// SPDX-License-Identifier: GPL-3.0-or-later
// The send timer's rules on a made-up clock: no test here waits.
#include "timer/tick_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "traffic/error.h"

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using Nanoseconds = std::chrono::nanoseconds;
using Wait = TickSchedule::Wait;
using Wake = TickSchedule::Wake;

// Tests the send timer's scheduling rules on a clock that is only a number the test moves by hand.
// The helper struct plays the event loop's part: it advances the clock to each due time, asks the
// schedule whether the wake-up fires, then runs firings until the schedule ends the slice. Each
// firing's handler may change the interval, hold, pause or stall the clock. The tests check the
// deadlines this produces: chaining from the due time, catch-up after a lag, restarting from now
// after a stall, slices at interval 0, and wake-ups that come early, stale or while held.
constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();

// Drives a schedule as TickTimer does, on a made-up clock: each wait ends `latency` after the due
// time, each handler runs `cost`, and `handler` runs at the start of each firing (numbered from 1)
// and may act on the schedule or move the clock (a stall).
struct VirtualTimer {
  TickSchedule schedule;
  Nanoseconds now{0};
  Nanoseconds latency{0};
  Nanoseconds cost{0};
  std::function<void(std::size_t firing)> handler;
  std::vector<Nanoseconds> starts;     // when each firing began
  std::vector<Nanoseconds> deadlines;  // the due time of each firing
  std::vector<std::size_t> wakeSizes;  // firings run by each wake-up

  // Waits for the due time and runs what the wake-up fires.
  void WakeUp() {
    // The max keeps the clock from going back when a stalling handler has already moved it past
    // the next due time plus latency; the firings then begin at once.
    now = std::max(now, schedule.Due() + latency);
    // An ASSERT here only returns from WakeUp, so RunUntilFirings checks HasFatalFailure itself;
    // without that check a failed wake-up would loop forever.
    ASSERT_EQ(schedule.OnWake(now), Wake::Fire);
    std::size_t fired = 0;
    // A do-while, because a wake-up that fires runs at least one firing; NextInSlice then decides
    // whether more run without returning to the event loop, as with catch-up or an interval of 0.
    do {
      ++fired;
      starts.push_back(now);
      // Read before the handler runs, since the handler may set a new interval and move Due().
      deadlines.push_back(schedule.Due());
      if (handler)
        handler(starts.size());
      now += cost;
      schedule.EndFiring(now);
    } while (schedule.NextInSlice(now));
    wakeSizes.push_back(fired);
  }

  void RunUntilFirings(std::size_t firings) {
    // Stops once the schedule is disabled, so a handler that pauses ends the run rather than
    // spinning on stale wake-ups.
    while (starts.size() < firings && schedule.Enabled() && !::testing::Test::HasFatalFailure())
      WakeUp();
  }
};

// --- The deadline rule --------------------------------------------------------------------------

TEST(NextDue, ChainsFromTheDueTimeAndRestartsOnlyAfterAStall) {
  struct Case {
    const char* name;
    Nanoseconds previousDue;
    Nanoseconds interval;
    Nanoseconds now;
    Nanoseconds expected;
  };
  // Together these cases draw the line between catching up and restarting. The lag is now minus
  // the next chained due time (previousDue + interval), and the result stays chained while that
  // lag is at most the larger of the interval and 20 ms. Past it, the result is now + interval.
  // For example, 50 ms from 10 ms chains to 60 ms; at 110 ms the lag is exactly 50 ms, so it is
  // still 60 ms, and one nanosecond later it is 160 ms plus 1 ns.
  const Case cases[] = {
      {"handler done before the next due time", 10ms, 1ms, 10'200us, 11ms},
      {"woken late by less than the interval", 10ms, 1ms, 10'900us, 11ms},
      {"one interval behind: caught up", 10ms, 1ms, 12ms, 11ms},
      {"5 ms behind at 1 ms: caught up, not a stall", 10ms, 1ms, 16ms, 11ms},
      {"20 ms behind at 1 ms: still caught up", 10ms, 1ms, 31ms, 11ms},
      {"past 20 ms behind at 1 ms: a stall, from now", 10ms, 1ms, 31ms + 1ns, 32ms + 1ns},
      {"long stall (modal box)", 10ms, 1ms, 5s, 5001ms},
      {"interval 0, a tick's cost behind: the same due time", 10ms, 0ms, 10'080us, 10ms},
      {"interval 0, 20 ms behind: still chained", 10ms, 0ms, 30ms, 10ms},
      {"interval 0, past 20 ms behind: from now", 10ms, 0ms, 30ms + 1ns, 30ms + 1ns},
      {"50 ms, behind by 40 ms: caught up", 10ms, 50ms, 100ms, 60ms},
      {"50 ms, behind by one interval: caught up", 10ms, 50ms, 110ms, 60ms},
      {"50 ms, behind by more than one interval: from now", 10ms, 50ms, 110ms + 1ns, 160ms + 1ns},
      {"interval lengthened in the handler", 10ms, 50ms, 10'300us, 60ms},
      {"largest interval", 10ms, std::chrono::milliseconds(kLargest), 10'300us,
       10ms + std::chrono::milliseconds(kLargest)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextDue(c.previousDue, c.interval, c.now), c.expected) << c.name;
  }
}

TEST(NextDue, KeepsTheMeanRateUnderJitter) {
  // Handlers that end at alternating lateness must not shift the schedule.
  Nanoseconds due = 0ns;
  for (int tick = 1; tick <= 1000; ++tick) {
    const Nanoseconds lateness = tick % 2 == 0 ? 700us : 50us;
    // Each lateness (50 us or 700 us) is well below the 20 ms line, so every step chains to due +
    // 1 ms, and 1000 steps end at exactly 1000 ms.
    due = NextDue(due, 1ms, due + lateness);
  }
  EXPECT_EQ(due, 1000ms);
}

// --- Chained deadlines, as a run sets them ------------------------------------------------------

TEST(TickSchedule, EveryDeadlineIsTheSumOfTheIntervalsBeforeIt) {
  // The handler sets the next interval, as the send tick does: a late wake-up, a slow handler or a
  // gap of 0 ms among drawn ones must move no later deadline.
  struct Case {
    const char* name;
    std::vector<std::int32_t> intervals;  // set by firings 1, 2, ... in turn, cycling
    Nanoseconds latency;
    Nanoseconds cost;
  };
  const Case cases[] = {
      {"1 ms, woken 0.3 ms late", {1}, 300us, 20us},
      {"drawn, with gaps of 0 ms", {3, 0, 0, 1, 0, 7, 2, 0, 4}, 80us, 20us},
      {"drawn, handlers slower than a 1 ms gap", {1, 0, 6, 1, 0, 0, 9}, 150us, 1200us},
      {"50 ms, woken 15 ms late (a coarse timer)", {50}, 15ms, 1ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTimer timer;
    timer.latency = c.latency;
    timer.cost = c.cost;
    // Firing k sets intervals[(k-1) % n], so the gap between deadline k and deadline k+1 is that
    // same entry. The check below rebuilds the expected deadlines with the index k % n, where k
    // counts from 0.
    timer.handler = [&](std::size_t firing) {
      timer.schedule.SetInterval(c.intervals[(firing - 1) % c.intervals.size()], timer.now);
    };
    // The first deadline is 1 ms after enabling at 0, which is why the expected sum starts at 1ms.
    timer.schedule.SetInterval(1, 0ns);
    ASSERT_EQ(timer.schedule.SetEnabled(true, 0ns), Wait::Rearm);
    timer.RunUntilFirings(200);
    ASSERT_GE(timer.deadlines.size(), 200U);
    Nanoseconds expected = 1ms;
    for (std::size_t k = 0; k < timer.deadlines.size(); ++k) {
      ASSERT_EQ(timer.deadlines[k], expected) << "firing " << k + 1;
      // However late the wake-ups or slow the handlers, no firing begins before its deadline.
      EXPECT_GE(timer.starts[k], timer.deadlines[k]) << "firing " << k + 1 << " came early";
      expected += std::chrono::milliseconds(c.intervals[k % c.intervals.size()]);
    }
  }
}

TEST(TickSchedule, CatchesUpALagAndRestartsFromNowAfterAStall) {
  // Firing 3's handler stalls; after it, the firings still due come at once (a lag caught up), or
  // the schedule starts again from the stall's end (no burst).
  struct Case {
    const char* name;
    std::int32_t intervalMs;
    Nanoseconds stall;
    std::size_t atOnce;          // firings at the stall's end
    Nanoseconds nextAfterStall;  // when the first firing after those comes, from the stall's end
  };
  // Traced for "4 ms, 15 ms lag": firing 3 begins at 12 ms and stalls until 27 ms. Firings due at
  // 16, 20 and 24 ms run at once, since the lag is at most 20 ms. The next comes at 28 ms, one ms
  // after the stall's end. For "50 ms, a 120 ms stall", firing 3 begins at 150 ms and the stall
  // ends at 270 ms. The 200 ms due time lags by 70 ms, which is more than 50, so the schedule
  // restarts and the next firing comes at 320 ms.
  const Case cases[] = {
      {"1 ms, 5 ms lag", 1, 5ms, 5, 1ms},
      {"1 ms, 20 ms lag", 1, 20ms, 20, 1ms},
      {"1 ms, a 25 ms stall", 1, 25ms, 0, 1ms},
      {"1 ms, a modal box of 3 s", 1, 3s, 0, 1ms},
      {"4 ms, 15 ms lag", 4, 15ms, 3, 1ms},
      {"50 ms, 60 ms handler", 50, 60ms, 1, 40ms},
      {"50 ms, a 120 ms stall", 50, 120ms, 0, 50ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTimer timer;
    timer.handler = [&](std::size_t firing) {
      if (firing == 3)
        timer.now += c.stall;
    };
    timer.schedule.SetInterval(c.intervalMs, 0ns);
    timer.schedule.SetEnabled(true, 0ns);
    timer.RunUntilFirings(3 + c.atOnce + 2);
    // starts[2] is firing 3's begin time; the stall moves the clock inside its handler, so every
    // later firing is measured from here.
    const Nanoseconds stallEnd = timer.starts[2] + c.stall;
    for (std::size_t k = 3; k < 3 + c.atOnce; ++k) {
      EXPECT_EQ(timer.starts[k], stallEnd) << "firing " << k + 1;
    }
    EXPECT_EQ(timer.starts[3 + c.atOnce], stallEnd + c.nextAfterStall);
    EXPECT_EQ(timer.starts[4 + c.atOnce], stallEnd + c.nextAfterStall + 1ms * c.intervalMs);
  }
}

// --- Held for the link ---------------------------------------------------------------------------

TEST(TickSchedule, AFiringHeldForTheLinkComesOnReleaseAndTheWaitIsLatenessLikeAnyOther) {
  // Firing 2's handler finds the link full and holds the timer: the firing is given back. On
  // release it comes at once, with its own due time, and the next due time follows the stall rule:
  // chained (caught up at once) after a short wait, from now after a long one.
  struct Case {
    const char* name;
    std::int32_t intervalMs;
    Nanoseconds wait;       // from the held firing to the release
    Nanoseconds nextAfter;  // the next due time after the released firing, from the release
  };
  // nextAfter is relative to the release and can be negative. For "1 ms, 5 ms" the held firing is
  // due at 2 ms and released at 7 ms. Its successor chains to 3 ms, since the 4 ms lag is under 20
  // ms, which is -4 ms from the release. For "50 ms, 3 s" the lag is far over 50 ms, so the next
  // due time is release + 50 ms.
  const Case cases[] = {
      {"1 ms, 5 ms: caught up", 1, 5ms, -4ms},
      {"1 ms, 20 ms: still caught up", 1, 20ms, -19ms},
      {"1 ms, 25 ms: from now", 1, 25ms, 1ms},
      {"0 ms, 10 ms: back to back", 0, 10ms, -10ms},
      {"0 ms, 30 ms: from now", 0, 30ms, 0ms},
      {"50 ms, 40 ms: the next firing at its time", 50, 40ms, 10ms},
      {"50 ms, 80 ms: caught up", 50, 80ms, -30ms},
      {"50 ms, 3 s: from now", 50, 3s, 50ms},
      {"1 s, 900 ms: the next firing at its time", 1000, 900ms, 100ms},
      {"1 s, a link silent for 10 s: from now", 1000, 10s, 1s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Nanoseconds interval = std::chrono::milliseconds(c.intervalMs);
    TickSchedule schedule;
    schedule.SetInterval(c.intervalMs, 0ns);
    schedule.SetEnabled(true, 0ns);
    ASSERT_EQ(schedule.OnWake(interval), Wake::Fire);
    schedule.EndFiring(interval);
    const Nanoseconds heldDue = schedule.Due();
    // Firing 1 at one interval, ended at once, chains firing 2 to twice the interval.
    ASSERT_EQ(heldDue, 2 * interval);

    ASSERT_EQ(schedule.OnWake(heldDue), Wake::Fire);
    // Holding from inside the handler asks the caller to stop its wait; the firing itself is not
    // counted as done.
    EXPECT_EQ(schedule.SetHeld(true), Wait::Stop);
    schedule.EndFiring(heldDue);
    EXPECT_FALSE(schedule.NextInSlice(heldDue)) << "a hold ends a slice at interval 0";
    // After EndFiring the due time stays at the held firing's own due time instead of moving on a
    // step, so the release fires that same firing.
    EXPECT_EQ(schedule.Due(), heldDue) << "the held firing is given back";
    EXPECT_TRUE(schedule.Enabled());
    EXPECT_EQ(schedule.OnWake(heldDue + c.wait / 2), Wake::Stale) << "nothing fires while held";

    const Nanoseconds release = heldDue + c.wait;
    EXPECT_EQ(schedule.SetHeld(false), Wait::Rearm);
    EXPECT_EQ(schedule.Due(), heldDue);
    ASSERT_EQ(schedule.OnWake(release), Wake::Fire) << "due long since: at once";
    schedule.EndFiring(release);
    // The released firing ends at the release time, and the next due time follows the same
    // chaining rule as NextDue, applied to the held due time.
    EXPECT_EQ(schedule.Due() - release, c.nextAfter);
  }
}

TEST(TickSchedule, WhileHeldNothingArmsAWaitAndDisablingEndsTheHold) {
  TickSchedule schedule;
  schedule.SetInterval(10, 0ns);
  // Holding needs an enabled schedule; on a disabled one the call changes nothing, and Held()
  // stays false.
  EXPECT_EQ(schedule.SetHeld(true), Wait::Keep) << "a disabled timer has nothing to hold";
  EXPECT_FALSE(schedule.Held());
  schedule.SetEnabled(true, 0ns);
  EXPECT_EQ(schedule.SetHeld(true), Wait::Stop);
  EXPECT_EQ(schedule.SetHeld(true), Wait::Keep);
  // A committed interval while held moves the due time but arms nothing until the release.
  EXPECT_EQ(schedule.SetInterval(20, 5ms), Wait::Keep);
  // Outside a handler the new interval counts from the call: 5 ms + 20 ms.
  EXPECT_EQ(schedule.Due(), 25ms);
  EXPECT_EQ(schedule.Reschedule(30, 6ms), Wait::Keep);
  // Reschedule counts from the latest firing or, with none yet, from the enabling at 0: 0 + 30 ms,
  // not 6 + 30.
  EXPECT_EQ(schedule.Due(), 30ms);
  EXPECT_EQ(schedule.OnWake(40ms), Wake::Stale);
  // Pause while held, then Resume: a fresh start, not held.
  EXPECT_EQ(schedule.SetEnabled(false, 50ms), Wait::Stop);
  // Disabling clears the hold, so the Resume below gives a Rearm and a fresh due time of 60 + 30 =
  // 90 ms.
  EXPECT_FALSE(schedule.Held());
  EXPECT_EQ(schedule.SetEnabled(true, 60ms), Wait::Rearm);
  EXPECT_EQ(schedule.Due(), 90ms);
  EXPECT_EQ(schedule.OnWake(90ms), Wake::Fire);
  // Held and released inside one handler: the firing counts as come.
  EXPECT_EQ(schedule.SetHeld(true), Wait::Stop);
  // Released before the handler returns, no wait was ever stopped, so nothing is armed now;
  // EndFiring then chains from 90 ms to 120 ms as usual.
  EXPECT_EQ(schedule.SetHeld(false), Wait::Keep) << "armed once the handler returns";
  schedule.EndFiring(91ms);
  EXPECT_EQ(schedule.Due(), 120ms);
}

// --- Changing the interval ----------------------------------------------------------------------

TEST(TickSchedule, SetIntervalCountsFromNowOutsideTheHandlerAndFromTheDueTimeInsideIt) {
  {
    SCOPED_TRACE("outside the handler, enabled");
    TickSchedule schedule;
    schedule.SetInterval(400, 0ns);
    schedule.SetEnabled(true, 0ns);
    EXPECT_EQ(schedule.SetInterval(50, 100ms), Wait::Rearm);
    // Interval 50 set at 100 ms outside the handler: due at 150 ms, and the caller must rearm its
    // wait.
    EXPECT_EQ(schedule.Due(), 150ms);
  }
  {
    SCOPED_TRACE("disabled: nothing to wait for");
    TickSchedule schedule;
    EXPECT_EQ(schedule.SetInterval(1, 5ms), Wait::Keep);
    EXPECT_FALSE(schedule.Enabled());
    EXPECT_EQ(schedule.SetEnabled(true, 10ms), Wait::Rearm);
    // A disabled schedule keeps the interval; enabling at 10 ms counts it from there: 11 ms.
    EXPECT_EQ(schedule.Due(), 11ms);
  }
  {
    SCOPED_TRACE("inside a slow handler: from the firing's due time, not the call or the return");
    VirtualTimer timer;
    timer.latency = 2ms;
    timer.handler = [&](std::size_t firing) {
      if (firing != 1)
        return;
      timer.now += 150ms;
      EXPECT_EQ(timer.schedule.SetInterval(300, timer.now), Wait::Keep);
      timer.now += 10ms;
    };
    timer.schedule.SetInterval(10, 0ns);
    timer.schedule.SetEnabled(true, 0ns);
    timer.RunUntilFirings(2);
    // Firing 1 was due at 10 ms, woken at 12 ms, and set the interval at 162 ms; the next deadline
    // is 10 + 300 ms, ignoring both the call time and the return at 172 ms.
    EXPECT_EQ(timer.deadlines[1], 310ms);
  }
}

TEST(TickSchedule, RescheduleCountsFromTheLatestFiring) {
  // The latest firing began at 0; the schedule had 50 ms.
  struct Case {
    const char* name;
    Nanoseconds now;
    std::int32_t ms;
    Nanoseconds expectedDue;
  };
  // Due times are computed from the firing at 0 plus the new interval, and never earlier than now:
  // a 10 ms interval asked for at 30 ms is due at once, at 30 ms.
  const Case cases[] = {
      {"shorter, its due time to come", 5ms, 10, 10ms},
      {"shorter, its due time passed: at once", 30ms, 10, 30ms},
      {"longer: the wait that began counts towards it", 30ms, 100, 100ms},
      {"to 0: at once", 30ms, 0, 30ms},
      {"largest", 30ms, kLargest, std::chrono::milliseconds(kLargest)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTimer timer;
    // Enabling at -50 ms with 50 ms puts the first firing at exactly 0, so each case below
    // measures from a firing at 0.
    timer.schedule.SetInterval(50, -50ms);
    timer.schedule.SetEnabled(true, -50ms);
    timer.WakeUp();
    ASSERT_EQ(timer.starts.front(), 0ns);
    EXPECT_EQ(timer.schedule.Reschedule(c.ms, c.now), Wait::Rearm);
    EXPECT_EQ(timer.schedule.Due(), c.expectedDue);
    EXPECT_EQ(timer.schedule.Interval(), c.ms);
  }
  {
    SCOPED_TRACE("no firing since enabling: from the enabling");
    TickSchedule schedule;
    schedule.SetInterval(400, 0ns);
    schedule.SetEnabled(true, 20ms);
    EXPECT_EQ(schedule.Reschedule(30, 25ms), Wait::Rearm);
    // No firing yet, so the count is from the enabling at 20 ms: 20 + 30 = 50 ms.
    EXPECT_EQ(schedule.Due(), 50ms);
  }
  {
    SCOPED_TRACE("inside the handler: as SetInterval, from the firing's due time");
    VirtualTimer timer;
    timer.handler = [&](std::size_t) {
      EXPECT_EQ(timer.schedule.Reschedule(30, timer.now + 5ms), Wait::Keep);
    };
    timer.schedule.SetInterval(10, 0ns);
    timer.schedule.SetEnabled(true, 0ns);
    timer.WakeUp();
    // The firing was due at 10 ms; inside the handler Reschedule gives Keep and chains 10 + 30 =
    // 40 ms, whatever time it is passed.
    EXPECT_EQ(timer.schedule.Due(), 40ms);
  }
  {
    SCOPED_TRACE("disabled: only the interval");
    TickSchedule schedule;
    EXPECT_EQ(schedule.Reschedule(30, 25ms), Wait::Keep);
    EXPECT_EQ(schedule.Interval(), 30);
    EXPECT_FALSE(schedule.Enabled());
  }
}

TEST(TickSchedule, NegativeIntervalIsRefusedAndChangesNothing) {
  TickSchedule schedule;
  schedule.SetInterval(7, 0ns);
  schedule.SetEnabled(true, 0ns);
  for (const std::int32_t bad : {-1, std::numeric_limits<std::int32_t>::min()}) {
    for (const bool reschedule : {false, true}) {
      // Both setters must throw Error with InvalidArgument for -1 and for the smallest int32. The
      // checks after the try confirm the interval, due time and enabled state are left as they
      // were.
      try {
        if (reschedule) {
          schedule.Reschedule(bad, 3ms);
        } else {
          schedule.SetInterval(bad, 3ms);
        }
        ADD_FAILURE() << bad << " was accepted";
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), errc::InvalidArgument) << bad;
      }
      EXPECT_EQ(schedule.Interval(), 7);
      EXPECT_EQ(schedule.Due(), 7ms);
      EXPECT_TRUE(schedule.Enabled());
    }
  }
}

// --- Waking up ----------------------------------------------------------------------------------

TEST(TickSchedule, AnEarlyWakeUpFiresNothingAndWaitsAgain) {
  TickSchedule schedule;
  schedule.SetInterval(2, 0ns);
  schedule.SetEnabled(true, 0ns);
  for (const Nanoseconds early : {Nanoseconds{0}, Nanoseconds{1ms}, 2ms - 1ns}) {
    // Any wake-up before the due time, even 1 ns before, is Early: it leaves Due() alone and does
    // not enter the handler.
    EXPECT_EQ(schedule.OnWake(early), Wake::Early) << early.count();
    EXPECT_EQ(schedule.Due(), 2ms);
    EXPECT_FALSE(schedule.InHandler());
  }
  EXPECT_EQ(schedule.OnWake(2ms), Wake::Fire);
  // FiringStart is the wake-up's time, which here equals the due time because the wake came
  // exactly on time.
  EXPECT_EQ(schedule.FiringStart(), 2ms);
}

TEST(TickSchedule, AWakeUpInsideTheHandlerOrWhileDisabledIsStale) {
  TickSchedule schedule;
  schedule.SetInterval(1, 0ns);
  // A schedule that was never enabled has nothing to fire, so any wake-up is Stale.
  EXPECT_EQ(schedule.OnWake(5ms), Wake::Stale) << "never enabled";
  schedule.SetEnabled(true, 0ns);
  ASSERT_EQ(schedule.OnWake(1ms), Wake::Fire);
  // The handler runs a modal loop, in which the next wake-up comes.
  EXPECT_EQ(schedule.OnWake(40ms), Wake::Stale);
  EXPECT_EQ(schedule.FiringStart(), 1ms) << "the firing in progress stays the current one";
  schedule.EndFiring(41ms);
  // NextDue(1 ms, 1 ms, 41 ms): the lag of 39 ms is past the 20 ms line, so the next due time is
  // 41 + 1 = 42 ms rather than a burst of 39 catch-up firings.
  EXPECT_EQ(schedule.Due(), 42ms) << "after the modal loop, from its end: no burst";
}

TEST(TickSchedule, ZeroIntervalFiresBackToBackForASliceThenLetsTheEventLoopIn) {
  struct Case {
    const char* name;
    Nanoseconds cost;
    std::size_t perWake;
  };
  const Case cases[] = {
      {"30 us a tick", 30us, 7},  // begins at 0, 30, ... 180 us
      {"100 us a tick", 100us, 2},
      {"a tick longer than the slice", 250us, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTimer timer;
    timer.cost = c.cost;
    timer.schedule.SetInterval(0, 0ns);
    timer.schedule.SetEnabled(true, 0ns);
    // Each later wake-up must give the same slice size, so the slice is counted from each wake-up
    // and not only from the first.
    for (int wake = 0; wake < 3; ++wake)
      timer.WakeUp();
    // From the cases, a firing may still begin 180 us into a slice but not at 200 us. A tick of
    // 250 us therefore allows only one firing per wake-up.
    EXPECT_EQ(timer.wakeSizes, std::vector<std::size_t>(3, c.perWake));
    // Within a slice, each firing begins at the reading that ended the one before.
    for (std::size_t k = 1; k < c.perWake; ++k) {
      EXPECT_EQ(timer.starts[k] - timer.starts[k - 1], c.cost);
    }
  }
}

TEST(TickSchedule, ASliceEndsWhenTheHandlerSetsAnIntervalOrDisables) {
  for (const bool disable : {false, true}) {
    SCOPED_TRACE(disable ? "disabled in the handler" : "interval 3 set in the handler");
    VirtualTimer timer;
    timer.cost = 10us;
    timer.handler = [&](std::size_t firing) {
      if (firing != 2)
        return;
      if (disable) {
        EXPECT_EQ(timer.schedule.SetEnabled(false, timer.now), Wait::Stop);
      } else {
        timer.schedule.SetInterval(3, timer.now);
      }
    };
    timer.schedule.SetInterval(0, 0ns);
    timer.schedule.SetEnabled(true, 0ns);
    timer.WakeUp();
    // Firing 2 leaves interval 0 or disables the schedule, so the slice stops after it even though
    // each firing costs only 10 us.
    EXPECT_EQ(timer.wakeSizes, std::vector<std::size_t>{2});
    EXPECT_EQ(timer.schedule.Enabled(), !disable);
    if (!disable) {
      // The slice's firings shared the due time 0, so interval 3 chains to 0 + 3 ms.
      EXPECT_EQ(timer.schedule.Due(), 3ms) << "chained from the slice's due time";
    }
  }
}

// --- Pause and resume ---------------------------------------------------------------------------

TEST(TickSchedule, PauseDropsTheDueFiringAndResumeStartsAgainFromNow) {
  TickSchedule schedule;
  schedule.SetInterval(30, 0ns);
  EXPECT_EQ(schedule.SetEnabled(true, 0ns), Wait::Rearm);
  // Enabling an already enabled schedule keeps its due time; restarting it is not the caller's
  // job.
  EXPECT_EQ(schedule.SetEnabled(true, 10ms), Wait::Keep) << "enabling an enabled schedule";
  EXPECT_EQ(schedule.Due(), 30ms);
  EXPECT_EQ(schedule.SetEnabled(false, 20ms), Wait::Stop);
  EXPECT_EQ(schedule.SetEnabled(false, 25ms), Wait::Keep);
  EXPECT_EQ(schedule.OnWake(30ms), Wake::Stale) << "a wake-up already on its way";
  EXPECT_EQ(schedule.SetEnabled(true, 50ms), Wait::Rearm);
  // Resume counts the full interval from the call: 50 + 30 = 80 ms. The firing that was due at 30
  // ms was dropped.
  EXPECT_EQ(schedule.Due(), 80ms);
  EXPECT_EQ(schedule.OnWake(79ms), Wake::Early);
  EXPECT_EQ(schedule.OnWake(80ms), Wake::Fire);
}

TEST(TickSchedule, DisablingOrRestartingInsideTheHandler) {
  {
    SCOPED_TRACE("disabled: no further firing");
    VirtualTimer timer;
    timer.handler = [&](std::size_t) {
      EXPECT_EQ(timer.schedule.SetEnabled(false, timer.now), Wait::Stop);
    };
    timer.schedule.SetInterval(1, 0ns);
    timer.schedule.SetEnabled(true, 0ns);
    timer.WakeUp();
    EXPECT_FALSE(timer.schedule.Enabled());
    EXPECT_EQ(timer.schedule.OnWake(5ms), Wake::Stale);
  }
  {
    SCOPED_TRACE("disabled and enabled again: from the restart, once");
    VirtualTimer timer;
    timer.latency = 1ms;
    timer.handler = [&](std::size_t firing) {
      if (firing != 1)
        return;
      timer.now += 30ms;
      EXPECT_EQ(timer.schedule.SetEnabled(false, timer.now), Wait::Stop);
      // The wait is armed once the handler returns, not now as well.
      EXPECT_EQ(timer.schedule.SetEnabled(true, timer.now), Wait::Keep);
    };
    timer.schedule.SetInterval(150, 0ns);
    timer.schedule.SetEnabled(true, 0ns);
    timer.RunUntilFirings(2);
    // Firing 1 was due at 150 ms and woken at 151 ms; the restart at 181 ms counts from itself,
    // giving 331 ms.
    EXPECT_EQ(timer.deadlines[1], 151ms + 30ms + 150ms) << "chained, it would be 300 ms";
  }
  {
    SCOPED_TRACE("a new interval after the restart counts from the call");
    VirtualTimer timer;
    timer.handler = [&](std::size_t) {
      timer.schedule.SetEnabled(false, timer.now);
      timer.schedule.SetEnabled(true, timer.now);
      timer.now += 5ms;
      EXPECT_EQ(timer.schedule.SetInterval(20, timer.now), Wait::Keep);
    };
    timer.schedule.SetInterval(10, 0ns);
    timer.schedule.SetEnabled(true, 0ns);
    timer.WakeUp();
    // After the restart at 10 ms inside the handler, SetInterval at 15 ms counts from the call: 15
    // + 20 = 35 ms, not from the firing's due time.
    EXPECT_EQ(timer.schedule.Due(), 35ms);
  }
}

TEST(TickSchedule, FiringStartIsSetOnlyInsideTheHandler) {
  VirtualTimer timer;
  std::vector<Nanoseconds> seen;
  timer.cost = 50us;
  // Dereferenced without a check: inside the handler FiringStart must hold a value, the current
  // firing's start.
  timer.handler = [&](std::size_t) { seen.push_back(*timer.schedule.FiringStart()); };
  timer.schedule.SetInterval(0, 0ns);
  EXPECT_FALSE(timer.schedule.FiringStart());
  timer.schedule.SetEnabled(true, 1ms);
  EXPECT_FALSE(timer.schedule.FiringStart()) << "enabled, not firing";
  timer.WakeUp();
  // Each firing of the interval-0 slice saw its own start, the clock reading that ended the firing
  // before.
  EXPECT_EQ(seen, timer.starts);
  EXPECT_FALSE(timer.schedule.FiringStart());
}

}  // namespace
}  // namespace tolvex
