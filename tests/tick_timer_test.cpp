// SPDX-License-Identifier: GPL-3.0-or-later
#include "timer/tick_timer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "traffic/error.h"

namespace tolvex {

// Names the precision in test names and messages.
void PrintTo(TickTimer::Precision precision, std::ostream* os) {
  *os << (precision == TickTimer::Precision::Fine ? "Fine" : "WholeMs");
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Precision = TickTimer::Precision;

// Real-time checks below rely on one fact only: a timer never fires before its due time. Upper
// bounds, where there are any, leave at least 100 ms for a busy machine.

// Runs the event loop until done() holds or the limit passes; returns done().
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const QDeadlineTimer deadline(limit);
  while (!done() && !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (done() || deadline.hasExpired())
        loop.quit();
    });
    check.start(1);
    loop.exec();
  }
  return done();
}

void RunFor(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

void BusyFor(std::chrono::microseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) {
  }
}

// --- The scheduling rule, on a made-up clock --------------------------------------------------

struct NextDueCase {
  const char* name;
  std::chrono::microseconds previousDue;
  std::chrono::microseconds interval;
  std::chrono::microseconds now;
  std::chrono::microseconds expected;
};

TEST(NextDue, ChainsFromTheDueTimeAndRestartsAfterAStall) {
  const NextDueCase cases[] = {
      {"handler done before the next due time", 10'000us, 1'000us, 10'200us, 11'000us},
      {"woken late by less than the interval", 10'000us, 1'000us, 10'900us, 11'000us},
      {"next due already past, by less than one interval", 10'000us, 1'000us, 11'500us, 11'000us},
      {"next due past by exactly one interval", 10'000us, 1'000us, 12'000us, 11'000us},
      {"next due past by more than one interval", 10'000us, 1'000us, 12'001us, 13'001us},
      {"long stall (modal box)", 10'000us, 1'000us, 5'000'000us, 5'001'000us},
      {"interval lengthened in the handler", 10'000us, 50'000us, 10'300us, 60'000us},
      {"interval shortened in the handler", 10'000us, 1'000us, 10'300us, 11'000us},
      {"interval 0 fires again at once", 10'000us, 0us, 10'300us, 10'300us},
      {"largest interval", 10'000us,
       std::chrono::milliseconds(std::numeric_limits<std::int32_t>::max()), 10'300us,
       10'000us + std::chrono::milliseconds(std::numeric_limits<std::int32_t>::max())},
  };
  for (const NextDueCase& c : cases) {
    EXPECT_EQ(NextDue(c.previousDue, c.interval, c.now), c.expected) << c.name;
  }
}

TEST(NextDue, KeepsTheMeanRateUnderJitter) {
  // Handlers that end at alternating lateness must not shift the schedule.
  std::chrono::nanoseconds due = 0ns;
  for (int tick = 1; tick <= 1000; ++tick) {
    const std::chrono::nanoseconds lateness = tick % 2 == 0 ? 700us : 50us;
    due = NextDue(due, 1ms, due + lateness);
  }
  EXPECT_EQ(due, 1000ms);
}

// --- The timer on the event loop, for each precision -------------------------------------------

class TickTimerTest : public ::testing::TestWithParam<Precision> {};

INSTANTIATE_TEST_SUITE_P(Precisions, TickTimerTest,
                         ::testing::Values(Precision::Fine, Precision::WholeMs),
                         [](const ::testing::TestParamInfo<Precision>& info) {
                           return ::testing::PrintToString(info.param);
                         });

TEST_P(TickTimerTest, StartsDisabled) {
  TickTimer timer(nullptr, GetParam());
  int firings = 0;
  timer.SetHandler([&] { ++firings; });
  timer.SetInterval(1);
  RunFor(20ms);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(firings, 0);
}

TEST_P(TickTimerTest, NegativeIntervalIsRefusedAndChangesNothing) {
  TickTimer timer(nullptr, GetParam());
  int firings = 0;
  timer.SetHandler([&] { ++firings; });
  timer.SetInterval(7);
  timer.SetEnabled(true);
  for (const std::int32_t bad : {-1, std::numeric_limits<std::int32_t>::min()}) {
    try {
      timer.SetInterval(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errc::InvalidArgument) << bad;
    }
    EXPECT_EQ(timer.Interval(), 7);
    EXPECT_TRUE(timer.Enabled());
  }
  EXPECT_TRUE(RunUntil([&] { return firings >= 3; }));
}

TEST_P(TickTimerTest, LargestIntervalDoesNotOverflowIntoAnEarlyFiring) {
  TickTimer timer(nullptr, GetParam());
  int firings = 0;
  timer.SetHandler([&] { ++firings; });
  timer.SetInterval(std::numeric_limits<std::int32_t>::max());
  timer.SetEnabled(true);
  RunFor(50ms);
  EXPECT_EQ(timer.Interval(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(firings, 0);
}

TEST_P(TickTimerTest, ChainedFiringsNeverComeEarly) {
  TickTimer timer(nullptr, GetParam());
  std::vector<Clock::time_point> fired;
  timer.SetHandler([&] {
    fired.push_back(Clock::now());
    if (fired.size() == 40)
      timer.SetEnabled(false);
  });
  timer.SetInterval(1);
  const auto start = Clock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return !timer.Enabled(); }));
  for (std::size_t i = 0; i < fired.size(); ++i) {
    EXPECT_GE(fired[i] - start, std::chrono::milliseconds(i + 1)) << "firing " << i + 1;
  }
}

TEST_P(TickTimerTest, DisablingInsideTheHandlerStopsFurtherFirings) {
  TickTimer timer(nullptr, GetParam());
  for (const std::int32_t interval : {1, 0}) {
    int firings = 0;
    timer.SetHandler([&] {
      if (++firings == 3)
        timer.SetEnabled(false);
    });
    timer.SetInterval(interval);
    timer.SetEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return firings >= 3; })) << "interval " << interval;
    RunFor(30ms);
    EXPECT_EQ(firings, 3) << "interval " << interval;
    EXPECT_FALSE(timer.Enabled());
  }
}

TEST_P(TickTimerTest, DisablingDropsAFiringThatIsAlreadyDue) {
  for (const std::int32_t interval : {1, 0}) {
    TickTimer timer(nullptr, GetParam());
    int firings = 0;
    timer.SetHandler([&] { ++firings; });
    timer.SetInterval(interval);
    timer.SetEnabled(true);
    BusyFor(5ms);  // due, and its wake-up pending, but the event loop has not run
    timer.SetEnabled(false);
    RunFor(30ms);
    EXPECT_EQ(firings, 0) << "interval " << interval;
  }
}

TEST_P(TickTimerTest, FiringAlreadyDueIsDroppedWhenAnotherHandlerInTheSamePassStopsOrReArmsIt) {
  // Two timers wake the same pass of the event loop; whichever fires first stops itself and either
  // disables the other or re-arms it 200 ms from now (a Start click while running).
  for (const bool reArm : {false, true}) {
    for (const std::int32_t interval : {2, 0}) {
      TickTimer first(nullptr, GetParam());
      TickTimer second(nullptr, GetParam());
      int firings = 0;
      const auto handlerOf = [&](TickTimer& self, TickTimer& other) {
        return [&] {
          ++firings;
          self.SetEnabled(false);
          if (reArm) {
            other.SetInterval(200);
          } else {
            other.SetEnabled(false);
          }
        };
      };
      first.SetHandler(handlerOf(first, second));
      second.SetHandler(handlerOf(second, first));
      first.SetInterval(interval);
      second.SetInterval(interval);
      first.SetEnabled(true);
      second.SetEnabled(true);
      BusyFor(5ms);
      RunFor(30ms);
      EXPECT_EQ(firings, 1) << (reArm ? "re-armed" : "disabled") << ", interval " << interval;
    }
  }
}

TEST_P(TickTimerTest, ReEnablingRestartsTheScheduleFromNow) {
  TickTimer timer(nullptr, GetParam());
  std::vector<Clock::time_point> fired;
  timer.SetHandler([&] { fired.push_back(Clock::now()); });
  timer.SetInterval(30);
  timer.SetEnabled(true);
  RunFor(10ms);
  timer.SetEnabled(false);
  RunFor(40ms);  // past the due time of the first run
  ASSERT_TRUE(fired.empty());
  const auto restart = Clock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return !fired.empty(); }));
  EXPECT_GE(fired.front() - restart, 30ms);
}

TEST_P(TickTimerTest, ReEnablingInsideTheHandlerAlsoRestartsFromNow) {
  TickTimer timer(nullptr, GetParam());
  std::vector<Clock::time_point> fired;
  Clock::time_point restart;
  timer.SetHandler([&] {
    fired.push_back(Clock::now());
    if (fired.size() == 1) {
      BusyFor(30ms);
      timer.SetEnabled(false);
      restart = Clock::now();
      timer.SetEnabled(true);  // chained, the next firing would be due 120 ms after this
    } else {
      timer.SetEnabled(false);
    }
  });
  timer.SetInterval(150);
  timer.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return fired.size() == 2; }));
  EXPECT_GE(fired[1] - restart, 150ms);
  EXPECT_LT(fired[1] - restart, 300ms) << "armed twice over";
}

TEST_P(TickTimerTest, EnablingAnEnabledTimerKeepsItsDueTime) {
  TickTimer timer(nullptr, GetParam());
  std::vector<Clock::time_point> fired;
  timer.SetHandler([&] { fired.push_back(Clock::now()); });
  timer.SetInterval(200);
  const auto start = Clock::now();
  timer.SetEnabled(true);
  RunFor(100ms);
  timer.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return !fired.empty(); }));
  EXPECT_GE(fired.front() - start, 200ms);
  EXPECT_LT(fired.front() - start, 300ms) << "the second SetEnabled(true) restarted the schedule";
}

TEST_P(TickTimerTest, SetIntervalOutsideTheHandlerCountsFromNow) {
  TickTimer timer(nullptr, GetParam());
  std::vector<Clock::time_point> fired;
  timer.SetHandler([&] { fired.push_back(Clock::now()); });
  timer.SetInterval(400);
  const auto start = Clock::now();
  timer.SetEnabled(true);
  RunFor(100ms);
  const auto changed = Clock::now();
  timer.SetInterval(50);
  ASSERT_TRUE(RunUntil([&] { return !fired.empty(); }));
  EXPECT_GE(fired.front() - changed, 50ms);
  EXPECT_LT(fired.front() - start, 400ms) << "the new interval was not applied";
}

TEST_P(TickTimerTest, SetIntervalInsideTheHandlerCountsFromTheCurrentDueTime) {
  TickTimer timer(nullptr, GetParam());
  std::vector<Clock::time_point> fired;
  timer.SetHandler([&] {
    fired.push_back(Clock::now());
    if (fired.size() == 1) {
      // Counted from the call, or from the end of the handler, the next firing would come 150 ms
      // later than counted from this firing's due time.
      BusyFor(150ms);
      timer.SetInterval(300);
    } else {
      timer.SetEnabled(false);
    }
  });
  timer.SetInterval(10);
  const auto start = Clock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return fired.size() == 2; }));
  EXPECT_GE(fired[1] - start, 310ms);
  EXPECT_LT(fired[1] - start, 460ms);
}

TEST_P(TickTimerTest, NestedEventLoopInTheHandlerNeitherReEntersNorCausesABurst) {
  TickTimer timer(nullptr, GetParam());
  int depth = 0;
  int maxDepth = 0;
  std::vector<Clock::time_point> fired;
  Clock::time_point returned;
  timer.SetHandler([&] {
    maxDepth = std::max(maxDepth, ++depth);
    fired.push_back(Clock::now());
    if (fired.size() == 1) {
      QEventLoop modal;  // as a message box would run
      QTimer::singleShot(40ms, &modal, &QEventLoop::quit);
      modal.exec();
      returned = Clock::now();
    }
    if (fired.size() == 12)
      timer.SetEnabled(false);
    --depth;
  });
  timer.SetInterval(1);
  timer.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return !timer.Enabled(); }));
  EXPECT_EQ(maxDepth, 1);
  // A backlog of the ~40 ticks missed would come back to back; restarting from now spaces the
  // eleven firings after the modal loop at least 1 ms apart.
  ASSERT_EQ(fired.size(), 12U);
  EXPECT_GE(fired.back() - returned, 11ms);
}

TEST_P(TickTimerTest, HandlerMayReplaceItselfOrDestroyTheTimer) {
  auto* timer = new TickTimer(nullptr, GetParam());
  int firstCalls = 0;
  int secondCalls = 0;
  timer->SetHandler([&] {
    timer->SetHandler([&] {
      if (++secondCalls == 2) {
        // This closure goes with the timer: touch none of its captures after the delete.
        delete std::exchange(timer, nullptr);
      }
    });
    ++firstCalls;  // the replaced closure must still be alive here
  });
  timer->SetInterval(1);
  timer->SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return timer == nullptr; }));
  RunFor(10ms);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 2);
}

// --- Interval 0 ---------------------------------------------------------------------------------

TEST(TickTimerZeroInterval, LetsPostedEventsRunBetweenSlicesOfFirings) {
  TickTimer timer;
  int firings = 0;
  timer.SetHandler([&] { ++firings; });
  timer.SetInterval(0);

  // A chain of posted events (as input and paint requests are), each posted when the previous one
  // ran: how long does one wait for its delivery while interval 0 keeps firing?
  QObject context;
  std::vector<Clock::duration> waits;
  std::function<void()> post = [&] {
    const auto postedAt = Clock::now();
    QMetaObject::invokeMethod(
        &context,
        [&, postedAt] {
          waits.push_back(Clock::now() - postedAt);
          if (waits.size() < 200)
            post();
        },
        Qt::QueuedConnection);
  };
  timer.SetEnabled(true);
  post();
  ASSERT_TRUE(RunUntil([&] { return waits.size() == 200; }));
  timer.SetEnabled(false);

  // A slice is 0.2 ms; the generous bound only tells a served event from a starved one.
  std::sort(waits.begin(), waits.end());
  EXPECT_LT(waits[waits.size() / 2], 5ms);
  EXPECT_LT(waits.back(), 50ms);
  EXPECT_GE(firings, 200) << "interval 0 should keep firing";
}

TEST(TickTimerZeroInterval, FiresBackToBackWithinASlice) {
  // Between two posted events, many firings: the event loop is not entered for each one.
  TickTimer timer;
  int firings = 0;
  timer.SetHandler([&] { ++firings; });
  timer.SetInterval(0);
  QObject context;
  int atFirst = -1;
  int atSecond = -1;
  QMetaObject::invokeMethod(
      &context,
      [&] {
        atFirst = firings;
        QMetaObject::invokeMethod(
            &context, [&] { atSecond = firings; }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  timer.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return atSecond >= 0; }));
  timer.SetEnabled(false);
  EXPECT_GT(atSecond - atFirst, 2);
}

TEST(TickStartCounter, ReadsTheFiringsStartInsideTheHandlerAndTheClockOutsideIt) {
  const auto clockNs = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
  };
  for (const std::int32_t intervalMs : {0, 2}) {
    SCOPED_TRACE(intervalMs);
    TickTimer timer;
    const TickStartCounter counter(timer);
    EXPECT_EQ(counter.Frequency(), 1'000'000'000);
    const std::int64_t outsideBefore = clockNs();
    const std::int64_t outside = counter.Now();
    EXPECT_GE(outside, outsideBefore);
    EXPECT_LE(outside, clockNs());

    struct Firing {
      std::int64_t start;       // the counter at the handler's start
      std::int64_t startAgain;  // and once more, 200 us later
      std::int64_t entered;     // the clock at the handler's start
      std::int64_t left;        // the clock as the handler returns
    };
    std::vector<Firing> firings;
    timer.SetHandler([&] {
      Firing f{counter.Now(), 0, clockNs(), 0};
      while (clockNs() - f.entered < 200'000) {
      }
      f.startAgain = counter.Now();
      f.left = clockNs();
      firings.push_back(f);
      if (firings.size() == 20)
        timer.SetEnabled(false);
    });
    timer.SetInterval(intervalMs);
    timer.SetEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return firings.size() == 20; }));
    for (std::size_t i = 0; i < firings.size(); ++i) {
      SCOPED_TRACE(i);
      // One reading for the whole firing, taken before the handler began.
      EXPECT_EQ(firings[i].startAgain, firings[i].start);
      EXPECT_LE(firings[i].start, firings[i].entered);
      // Taken after the previous firing's handler returned: samples miss no part of a tick.
      if (i > 0) {
        EXPECT_GE(firings[i].start, firings[i - 1].left);
      }
    }
  }
}

TEST(TickTimerZeroInterval, LetsOtherTimersRunBetweenFirings) {
  TickTimer timer;
  int firings = 0;
  timer.SetHandler([&] { ++firings; });
  timer.SetInterval(0);

  QObject context;
  std::vector<int> firingsAt;
  QTimer other;
  other.setTimerType(Qt::PreciseTimer);
  QObject::connect(&other, &QTimer::timeout, &context, [&] {
    firingsAt.push_back(firings);
    if (firingsAt.size() == 20)
      other.stop();
  });
  timer.SetEnabled(true);
  other.start(1);
  // A loop without RunUntil's checks: nothing posts events, only the timers compete.
  QEventLoop loop;
  QTimer::singleShot(5s, &loop, &QEventLoop::quit);
  QObject::connect(&other, &QTimer::timeout, &loop, [&] {
    if (!other.isActive())
      loop.quit();
  });
  loop.exec();
  timer.SetEnabled(false);

  ASSERT_EQ(firingsAt.size(), 20U) << "a 1 ms timer starved beside interval 0";
  EXPECT_GT(firingsAt.back(), firingsAt.front()) << "interval 0 should keep firing";
}

TEST(TickTimerZeroInterval, StopRequestIsServedWithinAFewBusyFirings) {
  // Each firing does real work, as a send tick does; a click must still get through at once.
  TickTimer timer;
  std::vector<Clock::time_point> fired;
  timer.SetHandler([&] {
    fired.push_back(Clock::now());
    BusyFor(300us);
  });
  timer.SetInterval(0);

  QObject context;
  Clock::time_point stopDue;
  std::size_t firingsAtStop = 0;
  QTimer stop;
  stop.setSingleShot(true);
  stop.setTimerType(Qt::PreciseTimer);
  QObject::connect(&stop, &QTimer::timeout, &context, [&] {
    timer.SetEnabled(false);
    firingsAtStop = fired.size();
  });

  timer.SetEnabled(true);
  stopDue = Clock::now() + 20ms;
  stop.start(20ms);
  ASSERT_TRUE(RunUntil([&] { return !timer.Enabled(); }));
  RunFor(20ms);

  EXPECT_EQ(fired.size(), firingsAtStop) << "fired after being disabled";
  const auto lateFirings =
      std::count_if(fired.begin(), fired.end(), [&](Clock::time_point t) { return t > stopDue; });
  // At 300 us a firing, 50 ms would be over 150 firings; a few mean the stop ran promptly.
  EXPECT_LE(lateFirings, 5);
}

}  // namespace
}  // namespace tolvex
