// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/failure_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tolvex {
namespace {

using Cause = FailureRecord::Cause;

// Which forgetting lets which cause show its box again.
TEST(FailureRecord, EachForgettingFreesOnlyTheCausesItCanAffect) {
  // The third field is true only for the two causes that ForgetDestination is expected to free
  // again; the step field decides which causes ForgetStep frees.
  const Cause size{5, TickStep::Payload, false};
  const Cause tooLarge{10040, TickStep::Payload, true};
  const Cause send{10051, TickStep::Send, true};
  const Cause interval{13, TickStep::Interval, false};
  const struct {
    const char* name;
    std::function<void(FailureRecord&)> forget;
    bool size, tooLarge, send, interval;  // shows again
  } cases[] = {
      {"nothing", [](FailureRecord&) {}, false, false, false, false},
      {"payload step", [](FailureRecord& r) { r.ForgetStep(TickStep::Payload); }, true, true, false,
       false},
      {"interval step", [](FailureRecord& r) { r.ForgetStep(TickStep::Interval); }, false, false,
       false, true},
      {"destination", [](FailureRecord& r) { r.ForgetDestination(); }, false, true, true, false},
      {"reset", [](FailureRecord& r) { r.Reset(); }, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailureRecord record;
    // The first showing of each cause is reported once, and the second round proves the record
    // keeps them all before a case forgets anything.
    for (const Cause& cause : {size, tooLarge, send, interval})
      ASSERT_TRUE(record.FirstShowing(cause));
    for (const Cause& cause : {size, tooLarge, send, interval})
      ASSERT_FALSE(record.FirstShowing(cause));
    c.forget(record);
    // ForgetStep frees only causes of that step: Payload frees size and tooLarge, Interval frees
    // only interval, and Reset frees every cause.
    EXPECT_EQ(record.FirstShowing(size), c.size);
    EXPECT_EQ(record.FirstShowing(tooLarge), c.tooLarge);
    EXPECT_EQ(record.FirstShowing(send), c.send);
    EXPECT_EQ(record.FirstShowing(interval), c.interval);
  }
}

// The tooltip counts the failures among the latest hundred ticks.
TEST(FailureRecord, CountsFailuresAmongTheLatestHundredTicks) {
  FailureRecord record;
  record.Failed("first (5)");
  for (int i = 0; i < 98; ++i)
    record.Succeeded();
  record.Failed("second (13)");
  // One failure, 98 successes and one failure make 100 ticks, so 2 failed.
  EXPECT_EQ(record.Summary(), "2 of the last 100 ticks failed. Latest failure: second (13)");
  // The 101st tick pushes the oldest out: 1 failure of 100.
  record.Succeeded();  // the first failure leaves the window
  EXPECT_EQ(record.RecentFailures(), 1);
  EXPECT_EQ(record.RecentCount(), 100);
  record.Reset();
  EXPECT_EQ(record.RecentFailures(), 0);
  EXPECT_EQ(record.RecentCount(), 0);
  record.Failed("alone (6)");
  // With a single tick the summary says "tick", not "ticks".
  EXPECT_EQ(record.Summary(), "1 of the last 1 tick failed. Latest failure: alone (6)");
}

}  // namespace
}  // namespace tolvex
