// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/unreachable_reports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace tolvex {
namespace {

using std::chrono::milliseconds;
using Clock = UnreachableReports::Clock;

// In virtual time: reports add up over ten seconds and fall away as those pass; the tooltip
// follows at once when they begin and when they end, otherwise at most once a second.
TEST(UnreachableReports, CountsTheLastTenSecondsAndTheTooltipFollowsOnceASecond) {
  enum class Do { Add, Expire, Clear };
  const struct {
    std::int64_t atMs;
    Do action;
    int count;
    std::int64_t total;
    bool newVersion;
  } steps[] = {
      {0, Do::Expire, 0, 0, false},     // nothing to expire
      {100, Do::Add, 0, 0, false},      // no report, no change
      {100, Do::Add, 3, 3, true},       // reports begin: at once
      {500, Do::Add, 2, 5, false},      // within the second: counted, the tooltip waits
      {1100, Do::Add, 1, 6, true},      // a second after it last followed
      {1200, Do::Expire, 0, 6, false},  // nothing ten seconds old yet
      {10500, Do::Expire, 0, 1, true},  // second 0's five went at second 10
      {11900, Do::Expire, 0, 0, true},  // the last one's second went: at once
      {12000, Do::Add, 4, 4, true},
      {12100, Do::Clear, 0, 0, true},   // a new destination: at once
      {12200, Do::Clear, 0, 0, false},  // nothing to clear
      // Past a long quiet spell every bucket is stale.
      {13000, Do::Add, 2, 2, true},
      {60000, Do::Expire, 0, 0, true},
  };
  UnreachableReports reports;
  const Clock::time_point start{std::chrono::hours(1)};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.atMs);
    const std::uint64_t before = reports.Version();
    const Clock::time_point now = start + milliseconds(s.atMs);
    switch (s.action) {
      case Do::Add:
        reports.Add(s.count, now);
        break;
      case Do::Expire:
        reports.Expire(now);
        break;
      case Do::Clear:
        reports.Clear();
        break;
    }
    EXPECT_EQ(reports.Total(), s.total);
    EXPECT_EQ(reports.Version() != before, s.newVersion);
  }
}

}  // namespace
}  // namespace tolvex
