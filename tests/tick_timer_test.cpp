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

// The rules of when the timer fires are tick_schedule_test's, on a made-up clock. These tests
// show that the platform's timers fire at all and that the event loop carries out those rules:
// they rely on one fact only, that a timer never fires before its due time, and prove that nothing
// fires with a marker instead of waiting out a time.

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

// Runs the event loop until a marker due `after` from now has fired and one more pass of the loop
// has run: by then every timer due before the marker has had its wake-up handled, in whatever
// order the loop took them.
void RunPastMarker(std::chrono::milliseconds after) {
  QEventLoop loop;
  QObject context;
  QTimer::singleShot(after, Qt::PreciseTimer, &context, [&] {
    QMetaObject::invokeMethod(
        &context, [&] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
}

void BusyFor(std::chrono::microseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) {
  }
}

// --- The timer on the event loop, for each precision -------------------------------------------

class TickTimerTest : public ::testing::TestWithParam<Precision> {};

INSTANTIATE_TEST_SUITE_P(Precisions, TickTimerTest,
                         ::testing::Values(Precision::Fine, Precision::WholeMs),
                         [](const ::testing::TestParamInfo<Precision>& info) {
                           return ::testing::PrintToString(info.param);
                         });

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

TEST_P(TickTimerTest, FiresNothingOnceDisabledOrBeforeItIsDue) {
  // Each case leaves the timer where no (further) firing may come; a marker shows that none came.
  struct Case {
    const char* name;
    std::function<void(TickTimer& timer, int& firings)> setUp;
    int expected;
  };
  const auto disabledWhenDue = [](std::int32_t interval) {
    return [interval](TickTimer& timer, int&) {
      timer.SetInterval(interval);
      timer.SetEnabled(true);
      BusyFor(5ms);  // due, and its wake-up pending, but the event loop has not run
      timer.SetEnabled(false);
    };
  };
  const auto disabledByThirdFiring = [](std::int32_t interval) {
    return [interval](TickTimer& timer, int& firings) {
      timer.SetHandler([&] {
        if (++firings == 3)
          timer.SetEnabled(false);
      });
      timer.SetInterval(interval);
      timer.SetEnabled(true);
      ASSERT_TRUE(RunUntil([&] { return firings >= 3; }));
    };
  };
  const Case cases[] = {
      {"never enabled", [](TickTimer& timer, int&) { timer.SetInterval(1); }, 0},
      {"largest interval: no overflow into an early firing",
       [](TickTimer& timer, int&) {
         timer.SetInterval(std::numeric_limits<std::int32_t>::max());
         timer.SetEnabled(true);
         EXPECT_EQ(timer.Interval(), std::numeric_limits<std::int32_t>::max());
       },
       0},
      {"1 ms, disabled once due", disabledWhenDue(1), 0},
      {"0 ms, disabled once due", disabledWhenDue(0), 0},
      {"1 ms, disabled by its third firing", disabledByThirdFiring(1), 3},
      {"0 ms, disabled by its third firing", disabledByThirdFiring(0), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickTimer timer(nullptr, GetParam());
    int firings = 0;
    timer.SetHandler([&] { ++firings; });
    c.setUp(timer, firings);
    RunPastMarker(5ms);
    EXPECT_EQ(firings, c.expected);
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
      RunPastMarker(5ms);
      EXPECT_EQ(firings, 1) << (reArm ? "re-armed" : "disabled") << ", interval " << interval;
    }
  }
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
      QEventLoop modal;  // as a message box would run, longer than a lag that is caught up
      QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(kStallThreshold) + 20ms,
                         &modal, &QEventLoop::quit);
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
  RunPastMarker(5ms);  // a wake-up of the deleted timer would come before it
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
  // ran: each is delivered while interval 0 keeps firing.
  QObject context;
  int delivered = 0;
  std::function<void()> post = [&] {
    QMetaObject::invokeMethod(
        &context,
        [&] {
          if (++delivered < 200)
            post();
        },
        Qt::QueuedConnection);
  };
  timer.SetEnabled(true);
  post();
  ASSERT_TRUE(RunUntil([&] { return delivered == 200; }));
  timer.SetEnabled(false);

  // How long a slice lasts is tick_schedule_test's; here, that the event loop gets its turns.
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
  RunPastMarker(5ms);

  EXPECT_EQ(fired.size(), firingsAtStop) << "fired after being disabled";
  const auto lateFirings =
      std::count_if(fired.begin(), fired.end(), [&](Clock::time_point t) { return t > stopDue; });
  // At 300 us a firing, 50 ms would be over 150 firings; a few mean the stop ran promptly.
  EXPECT_LE(lateFirings, 5);
}

}  // namespace
}  // namespace tolvex
