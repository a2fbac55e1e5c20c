// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows fine timer's own logic: which timer it gets, its fall-back, arming and disarming.
// (How TickTimer fires on it is checked by tick_timer_test.cpp, which runs on Windows too.)
#include "timer/waitable_timer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using Kind = WaitableTimer::Kind;

// As a system before Windows 10 1803 answers.
void* RefuseHighResolution(unsigned long flags, unsigned long access) {
  if ((flags & CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) != 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ::CreateWaitableTimerExW(nullptr, nullptr, flags, access);
}

void* RefuseAll(unsigned long /*flags*/, unsigned long /*access*/) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

// Which of the handles signals first: a marker timer armed for a later time proves that the other
// did not signal before it (WaitForMultipleObjects names the lowest signalled index).
DWORD FirstSignalled(void* timer, void* marker) {
  const HANDLE handles[] = {timer, marker};
  return ::WaitForMultipleObjects(2, handles, FALSE, 10'000);
}

TEST(WaitableTimer, TakesTheHighResolutionTimerOrFallsBackToANormalOne) {
  struct Case {
    const char* name;
    WaitableTimer::Create create;
    Kind expected;
  };
  const Case cases[] = {
      {"high resolution refused", &RefuseHighResolution, Kind::PeriodRaised},
      {"no timer at all", &RefuseAll, Kind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitableTimer timer(c.create);
    EXPECT_EQ(timer.kind(), c.expected);
    EXPECT_EQ(timer.Handle() == nullptr, c.expected == Kind::None);
  }
  // The system's own: either kind works, but there is one.
  const WaitableTimer system;
  EXPECT_NE(system.Handle(), nullptr);
  EXPECT_NE(system.kind(), Kind::None);
}

TEST(WaitableTimer, WithoutATimerArmingFailsAndNothingElseDoes) {
  WaitableTimer timer(&RefuseAll);
  EXPECT_FALSE(timer.Arm(1ms));
  timer.Disarm();
  EXPECT_FALSE(timer.HoldsRaisedPeriod());
}

class WaitableTimerKinds : public ::testing::TestWithParam<bool> {
 protected:
  // The system's timer, or the fall-back as an older system gives it.
  [[nodiscard]] WaitableTimer::Create Creator() const {
    return GetParam() ? nullptr : &RefuseHighResolution;
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, WaitableTimerKinds, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "System" : "FallBack";
                         });

TEST_P(WaitableTimerKinds, SignalsOncePerArming) {
  WaitableTimer timer(Creator());
  ASSERT_NE(timer.Handle(), nullptr);
  for (const auto wait : {2ms, 0ms, -5ms}) {
    SCOPED_TRACE(wait.count());
    ASSERT_TRUE(timer.Arm(wait));
    EXPECT_EQ(::WaitForSingleObject(timer.Handle(), 10'000), WAIT_OBJECT_0);
    // A synchronization timer: the wait that saw the signal took it.
    WaitableTimer marker;
    ASSERT_TRUE(marker.Arm(20ms));
    EXPECT_EQ(FirstSignalled(timer.Handle(), marker.Handle()), WAIT_OBJECT_0 + 1);
  }
}

TEST_P(WaitableTimerKinds, DisarmingOrReArmingLaterDropsTheEarlierDeadline) {
  for (const bool reArm : {false, true}) {
    SCOPED_TRACE(reArm ? "re-armed for later" : "disarmed");
    WaitableTimer timer(Creator());
    ASSERT_TRUE(timer.Arm(20ms));
    if (reArm) {
      ASSERT_TRUE(timer.Arm(5s));
    } else {
      timer.Disarm();
    }
    WaitableTimer marker;
    ASSERT_TRUE(marker.Arm(150ms));
    EXPECT_EQ(FirstSignalled(timer.Handle(), marker.Handle()), WAIT_OBJECT_0 + 1);
  }
}

TEST_P(WaitableTimerKinds, RaisesTheSystemTimerPeriodOnlyInTheFallBackAndOnlyWhileArmed) {
  WaitableTimer timer(Creator());
  const bool fallBack = timer.kind() == Kind::PeriodRaised;
  EXPECT_FALSE(timer.HoldsRaisedPeriod());
  ASSERT_TRUE(timer.Arm(1ms));
  EXPECT_EQ(timer.HoldsRaisedPeriod(), fallBack);
  ASSERT_TRUE(timer.Arm(1ms));  // re-arming holds it once, not twice
  timer.Disarm();
  EXPECT_FALSE(timer.HoldsRaisedPeriod());
}

TEST_P(WaitableTimerKinds, ExpiryCallsBackOnTheArmingThreadInAnAlertableWait) {
  WaitableTimer timer(Creator());
  std::vector<int> calls;
  timer.SetOnExpiry([](void* calls) { static_cast<std::vector<int>*>(calls)->push_back(1); },
                    &calls);
  ASSERT_TRUE(timer.Arm(1ms));
  // SleepEx returns once a call has run: no time is waited out.
  EXPECT_EQ(::SleepEx(INFINITE, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(calls, std::vector<int>{1});

  // Re-armed for later, the earlier expiry's call is dropped: the marker's comes first.
  WaitableTimer marker;
  marker.SetOnExpiry([](void* calls) { static_cast<std::vector<int>*>(calls)->push_back(2); },
                     &calls);
  ASSERT_TRUE(timer.Arm(20ms));
  ASSERT_TRUE(timer.Arm(5s));
  ASSERT_TRUE(marker.Arm(150ms));
  EXPECT_EQ(::SleepEx(INFINITE, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  timer.Disarm();
}

}  // namespace
}  // namespace tolvex
