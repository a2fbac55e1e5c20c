// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/traffic_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/traffic_fakes.h"
#include "traffic/failure_wording.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

using Step = TrafficRun::Step;

class TrafficRunTest : public ::testing::Test, protected fakes::RunRig {
 protected:
  TrafficRunTest() { run.CaptureFrequency(); }

  // Fires the timer while it is enabled, at most limit times; returns the firings.
  int RunOut(int limit) {
    int ticks = 0;
    while (timer.enabled && ticks < limit) {
      run.Tick();
      ++ticks;
    }
    return ticks;
  }

  // The draws a run seeded with seedText takes, straight from a fresh source.
  static std::vector<double> ExpectedDraws(const char* seedText, int count) {
    RandomSource source;
    source.RandomReset(-1);
    source.RandomSeed(Floor(TextToDouble(seedText)));
    std::vector<double> draws;
    for (int i = 0; i < count; ++i)
      draws.push_back(source.RandomNext());
    return draws;
  }
};

using State = RunState;

// The message boxes' first lines: the design's text, above the cause.
std::vector<std::string> FirstLines(const std::vector<std::string>& messages) {
  std::vector<std::string> lines;
  for (const std::string& m : messages)
    lines.push_back(m.substr(0, m.find('\n')));
  return lines;
}

// The run's state, checked against what it told the display and the timer.
State StateOf(const TrafficRun& run, const fakes::Display& d, const fakes::Timer& t) {
  EXPECT_EQ(d.state, run.State());
  EXPECT_EQ(t.enabled, run.State() == State::Running || run.State() == State::Failing);
  return run.State();
}

TEST_F(TrafficRunTest, StateTableFromEveryState) {
  enum class Click { Start, Pause, Resume, End };
  const struct {
    State from;
    Click click;
    State to;
  } cases[] = {
      {State::Stopped, Click::Start, State::Running},
      {State::Running, Click::Start, State::Running},
      {State::Paused, Click::Start, State::Running},
      {State::Running, Click::Pause, State::Paused},
      {State::Paused, Click::Resume, State::Running},
      // Pause and Resume only apply to the state they are shown in.
      {State::Stopped, Click::Pause, State::Stopped},
      {State::Stopped, Click::Resume, State::Stopped},
      {State::Running, Click::Resume, State::Running},
      {State::Paused, Click::Pause, State::Paused},
      {State::Stopped, Click::End, State::Stopped},
      {State::Running, Click::End, State::Stopped},
      {State::Paused, Click::End, State::Stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    run.End();
    if (c.from != State::Stopped)
      run.Start();
    if (c.from == State::Paused)
      run.Pause();
    ASSERT_EQ(StateOf(run, display, timer), c.from);
    run.Tick();  // a run that has begun: Start must reload and reseed
    switch (c.click) {
      case Click::Start:
        run.Start();
        break;
      case Click::Pause:
        run.Pause();
        break;
      case Click::Resume:
        run.Resume();
        break;
      case Click::End:
        run.End();
        break;
    }
    EXPECT_EQ(StateOf(run, display, timer), c.to);
    if (c.click == Click::Start) {
      EXPECT_EQ(run.NumLoops(), 100);
      EXPECT_EQ(display.barValue, 0.0f);
      EXPECT_EQ(timer.interval, 1);
    }
  }
}

TEST_F(TrafficRunTest, PauseAndResumeKeepCountBarAndInterval) {
  run.Start();
  for (int i = 0; i < 3; ++i)
    run.Tick();
  run.Pause();
  EXPECT_EQ(run.NumLoops(), 97);
  EXPECT_EQ(display.barValue, 3.0f);
  EXPECT_EQ(timer.interval, 50);
  run.Resume();
  EXPECT_EQ(run.NumLoops(), 97);
  EXPECT_EQ(display.barValue, 3.0f);
  EXPECT_EQ(timer.interval, 50);
  run.Tick();
  EXPECT_EQ(run.NumLoops(), 96);
}

TEST_F(TrafficRunTest, StartLoadsTheTotal) {
  const struct {
    const char* total;
    float max;  // the bar's Max afterwards; an earlier run left 7
    std::int32_t numLoops;
  } cases[] = {
      {"100", 100.0f, 100}, {"1", 1.0f, 1}, {"0", 7.0f, 0}, {"-1", 7.0f, -1}, {"2.6", 2.6f, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    run.Commit(Box::TotalPackets, "7");
    run.Start();
    run.Tick();
    run.Commit(Box::TotalPackets, c.total);
    run.Start();
    EXPECT_EQ(display.barMax, c.max);
    EXPECT_EQ(display.barValue, 0.0f);
    EXPECT_EQ(run.NumLoops(), c.numLoops);
    EXPECT_TRUE(timer.enabled);
    EXPECT_TRUE(display.messages.empty());
  }
}

TEST_F(TrafficRunTest, FailedStartNamesTheBoxAndChangesNothing) {
  const struct {
    Box box;
    const char* text;
    const char* message;
  } cases[] = {
      {Box::TotalPackets, "abc", "Total Packets \"abc\" is not a number (13)"},
      {Box::TotalPackets, "", "Total Packets \"\" is not a number (13)"},
      {Box::TotalPackets, "3e9", "Total Packets \"3e9\" is outside the 32-bit range (6)"},
      {Box::TotalPackets, "1e39", "Total Packets \"1e39\" is too large a number (6)"},
      {Box::Seed, "x", "Random Number Seed \"x\" is not a number (13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A paused run of 100 that has sent 2; the failed Start must leave it exactly so.
    run.Commit(Box::TotalPackets, "100");
    run.Commit(Box::Seed, "25");
    run.Start();
    run.Tick();
    run.Tick();
    run.Pause();
    const auto before = display;
    run.Commit(c.box, c.text);
    display.messages.clear();
    run.Start();
    ASSERT_EQ(display.messages.size(), 1u);
    EXPECT_EQ(display.messages[0], c.message);
    EXPECT_EQ(StateOf(run, display, timer), State::Paused);
    EXPECT_EQ(display.barValue, before.barValue);
    EXPECT_EQ(display.barMax, before.barMax);
    EXPECT_EQ(run.NumLoops(), 98);
  }
}

TEST_F(TrafficRunTest, DefaultRunSendsOneHundredPacketsAndEndsItself) {
  run.Start();
  EXPECT_EQ(RunOut(1000), 100);
  ASSERT_EQ(sender.sent.size(), 100u);
  for (const auto& p : sender.sent)
    ASSERT_EQ(p, "FFFFFFFF");
  EXPECT_EQ(display.barValue, 100.0f);
  EXPECT_EQ(run.NumLoops(), 0);
  EXPECT_EQ(StateOf(run, display, timer), State::Stopped);
  EXPECT_EQ(timer.intervals.size(), 101u);  // Start's 1, then 50 on every tick
  for (std::size_t i = 1; i < timer.intervals.size(); ++i)
    ASSERT_EQ(timer.intervals[i], 50);
  EXPECT_TRUE(display.messages.empty());
}

TEST_F(TrafficRunTest, TotalOfOneEndsInTheFirstTick) {
  run.Commit(Box::TotalPackets, "1");
  run.Start();
  run.Tick();
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(display.barValue, 1.0f);
  EXPECT_EQ(StateOf(run, display, timer), State::Stopped);
}

TEST_F(TrafficRunTest, UnlimitedRunsCountDownAndWrapAtMinusTwoBillion) {
  const struct {
    const char* total;
    std::int32_t afterOneTick;
  } cases[] = {
      {"0", -1}, {"-1", -2}, {"-1999999999", -2000000000}, {"-2000000000", -1}, {"-2100000000", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    run.Commit(Box::TotalPackets, c.total);
    run.Start();
    run.Tick();
    EXPECT_EQ(run.NumLoops(), c.afterOneTick);
    EXPECT_EQ(display.barValue, 0.0f);  // the bar moves only while the count is positive
    EXPECT_TRUE(timer.enabled);
  }
}

TEST_F(TrafficRunTest, CountAtInt32MinSendsThenOverflowsOnce) {
  run.Commit(Box::TotalPackets, "-2147483648");
  run.Start();
  for (int i = 0; i < 5; ++i)
    run.Tick();
  EXPECT_EQ(sender.sent.size(), 5u);  // the datagram goes out before the countdown fails
  EXPECT_EQ(run.NumLoops(), -2147483647 - 1);
  ASSERT_EQ(display.messages.size(), 1u);  // one message for the whole streak
  EXPECT_EQ(FirstLines(display.messages)[0], "OverFLOW - get it, FLOW!");
  EXPECT_NE(display.trouble.find("(6)"), std::string::npos);
}

TEST_F(TrafficRunTest, DrawsGoIntervalThenSizeFromTheSeed) {
  run.ChooseInterval(Distribution::Uniform);
  run.ChooseSize(Distribution::Exponential);
  run.Commit(Box::Seed, "25.9");  // the seed is rounded down: 25
  run.Start();
  const auto r = ExpectedDraws("25", 20);
  for (int i = 0; i < 10; ++i)
    run.Tick();
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const double rInterval = r[2 * i];
    const double rSize = r[2 * i + 1];
    EXPECT_EQ(timer.intervals[i + 1],
              static_cast<int>(std::floor(100 + (2000 - 100 + 1) * rInterval)));
    EXPECT_EQ(sender.sent[i].size(),
              static_cast<std::size_t>(std::floor(0 + std::fabs(8 * std::log(rSize)))));
  }
}

TEST_F(TrafficRunTest, UniformBoundsInRangeAndSwapped) {
  run.ChooseInterval(Distribution::Constant);
  run.ChooseSize(Distribution::Uniform);
  const struct {
    const char* from;
    const char* to;
    std::size_t low, high;  // swapped bounds reach a only on a draw of exactly 0
  } cases[] = {{"1", "50", 1, 50}, {"50", "10", 11, 49}, {"7", "7", 7, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    run.Commit(Box::UniPfrom, c.from);
    run.Commit(Box::UniPto, c.to);
    run.Commit(Box::TotalPackets, "500");
    sender.sent.clear();
    run.Start();
    RunOut(1000);
    ASSERT_EQ(sender.sent.size(), 500u);
    std::size_t low = 1u << 30, high = 0;
    for (const auto& p : sender.sent) {
      low = std::min(low, p.size());
      high = std::max(high, p.size());
    }
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
}

TEST_F(TrafficRunTest, ConstantDistributionsDrawNothing) {
  run.Start();
  for (int i = 0; i < 3; ++i)
    run.Tick();
  run.ChooseSize(Distribution::Uniform);
  run.Tick();
  // The fourth tick's size is the seed's first draw.
  const auto r = ExpectedDraws("25", 1);
  EXPECT_EQ(sender.sent[3].size(), static_cast<std::size_t>(std::floor(1 + 50 * r[0])));
}

TEST_F(TrafficRunTest, SizesZeroNegativeEmptyFillAndTooLarge) {
  const struct {
    Box box;
    const char* text;
    int error;           // 0: the tick succeeds
    const char* packet;  // the payload sent (when it succeeds)
  } cases[] = {
      {Box::Pconst, "0", 0, ""},
      {Box::Pconst, "3", 0, "FFF"},
      {Box::Pconst, "-1", errc::InvalidArgument, nullptr},
      {Box::PacketFill, "", errc::InvalidArgument, nullptr},
      {Box::Pconst, "65508", errc::MessageTooLong, nullptr},
      {Box::Pconst, "2000000000", errc::MessageTooLong, nullptr},
      {Box::Pconst, "", errc::NotANumber, nullptr},
      {Box::Pconst, "3e9", errc::Overflow, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    fakes::CommitStartSettings(run);
    run.Start();
    run.Tick();  // Packet is "FFFFFFFF" now
    run.Commit(c.box, c.text);
    sender.sent.clear();
    display.messages.clear();
    const std::int32_t loops = run.NumLoops();
    run.Tick();
    if (c.error == 0) {
      ASSERT_EQ(sender.sent.size(), 1u);
      EXPECT_EQ(sender.sent[0], c.packet);
      EXPECT_EQ(run.NumLoops(), loops - 1);
    } else {
      EXPECT_TRUE(sender.sent.empty());
      EXPECT_EQ(run.NumLoops(), loops);
      EXPECT_EQ(run.Packet(), "FFFFFFFF");
      ASSERT_EQ(display.messages.size(), 1u);
      EXPECT_EQ(FirstLines(display.messages)[0], TrapMessage(c.error));
    }
  }
}

TEST_F(TrafficRunTest, TrapMessages) {
  EXPECT_EQ(TrapMessage(6), "OverFLOW - get it, FLOW!");
  EXPECT_EQ(TrapMessage(13), "Your favorite error is 13");
  EXPECT_EQ(TrapMessage(10048), "Your favorite error is 10048");
}

TEST_F(TrafficRunTest, EmptiedBoxFailsEveryTickWithOneMessageUntilRefilled) {
  run.Start();
  run.Tick();
  run.Commit(Box::ISconst, "");
  for (int i = 0; i < 20; ++i)
    run.Tick();
  // The design's text, and under it what failed: the step, the box and its text, the number.
  EXPECT_EQ(display.messages,
            std::vector<std::string>{"Your favorite error is 13\n\nNothing sent: the inter-send "
                                     "time failed: Inter-Send Time, Constant \"\": \"\" is not "
                                     "a number (13)"});
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(run.NumLoops(), 99);
  EXPECT_EQ(display.trouble,
            "20 of the last 21 ticks failed. Latest failure: Nothing sent: the inter-send time "
            "failed: Inter-Send Time, Constant \"\": \"\" is not a number (13)");
  EXPECT_EQ(StateOf(run, display, timer), State::Failing);

  run.Commit(Box::ISconst, "50");
  run.Tick();
  EXPECT_EQ(sender.sent.size(), 2u);
  // The failures are still among the last hundred ticks, so the lamp stays amber and the tooltip
  // still counts them.
  EXPECT_EQ(StateOf(run, display, timer), State::Failing);
  EXPECT_EQ(display.trouble.substr(0, 29), "20 of the last 22 ticks faile");
}

// Under intermittent failures the lamp stays amber while any of the latest hundred ticks failed,
// instead of flickering green and amber tick by tick.
TEST_F(TrafficRunTest, TheLampStaysAmberWhileAnyRecentTickFailed) {
  run.Commit(Box::TotalPackets, "-1");
  run.Start();
  run.Tick();
  EXPECT_EQ(StateOf(run, display, timer), State::Running);
  sender.failWith = errc::NetworkUnreachable;
  run.Tick();
  sender.failWith = 0;
  run.Pause();
  run.Resume();
  for (int i = 1; i < FailureRecord::kRecentTicks; ++i) {
    ASSERT_EQ(StateOf(run, display, timer), State::Failing) << i;
    run.Tick();
  }
  ASSERT_EQ(StateOf(run, display, timer), State::Failing);
  EXPECT_NE(display.trouble, "");
  run.Tick();  // the failure has left the latest hundred ticks
  EXPECT_EQ(StateOf(run, display, timer), State::Running);
  EXPECT_EQ(display.trouble, "");
}

// One box per cause: a cause (number and step) that has shown its box stays silent, however many
// good ticks come between, until a committed change that can affect it, or Start or End.
TEST_F(TrafficRunTest, OnlyAChangeThatCanAffectACauseShowsItsBoxAgain) {
  enum class Fails { Size, Send };
  const struct {
    const char* name;
    Fails fails;
    std::function<void(TrafficRun&)> change;
    bool again;  // the cause's box shows again
  } cases[] = {
      // Uniform sizes -5 to 10: the negative ones fail with 5, the others go out.
      {"nothing", Fails::Size, [](TrafficRun&) {}, false},
      {"the total", Fails::Size, [](TrafficRun& r) { r.Commit(Box::TotalPackets, "5"); }, false},
      {"the seed", Fails::Size, [](TrafficRun& r) { r.Commit(Box::Seed, "7"); }, false},
      {"samples", Fails::Size, [](TrafficRun& r) { r.Commit(Box::NumSamples, "5"); }, false},
      {"an interval box", Fails::Size, [](TrafficRun& r) { r.Commit(Box::ISconst, "40"); }, false},
      {"a size box not in use", Fails::Size, [](TrafficRun& r) { r.Commit(Box::Pconst, "9"); },
       false},
      {"the same text again", Fails::Size, [](TrafficRun& r) { r.Commit(Box::UniPto, " 10\n"); },
       false},
      {"the interval option", Fails::Size,
       [](TrafficRun& r) { r.ChooseInterval(Distribution::Uniform); }, false},
      {"the destination", Fails::Size, [](TrafficRun& r) { r.DestinationChanged(); }, false},
      {"a size box in use", Fails::Size, [](TrafficRun& r) { r.Commit(Box::UniPto, "11"); }, true},
      {"the fill", Fails::Size, [](TrafficRun& r) { r.Commit(Box::PacketFill, "G"); }, true},
      {"the size option", Fails::Size,
       [](TrafficRun& r) {
         r.ChooseSize(Distribution::Constant);
         r.ChooseSize(Distribution::Uniform);
       },
       true},
      {"Start", Fails::Size, [](TrafficRun& r) { r.Start(); }, true},
      {"End and Start", Fails::Size,
       [](TrafficRun& r) {
         r.End();
         r.Start();
       },
       true},
      // Every send refused with 10051.
      {"send: a size box", Fails::Send, [](TrafficRun& r) { r.Commit(Box::UniPto, "11"); }, false},
      {"send: the destination", Fails::Send, [](TrafficRun& r) { r.DestinationChanged(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::CommitStartSettings(run);
    run.Commit(Box::TotalPackets, "-1");
    run.Commit(Box::UniPfrom, "-5");
    run.Commit(Box::UniPto, "10");
    run.ChooseSize(c.fails == Fails::Size ? Distribution::Uniform : Distribution::Constant);
    sender.failWith = c.fails == Fails::Send ? errc::NetworkUnreachable : 0;
    const int number = c.fails == Fails::Send ? errc::NetworkUnreachable : errc::InvalidArgument;
    run.Start();
    display.messages.clear();
    sender.sent.clear();
    for (int i = 0; i < 40; ++i)
      run.Tick();
    ASSERT_EQ(display.messages.size(), 1u);
    EXPECT_EQ(display.messages[0].rfind(TrapMessage(number) + "\n", 0), 0u);
    if (c.fails == Fails::Size) {
      EXPECT_GT(sender.sent.size(), 10u);  // the good ticks went on sending between failures
    }
    display.messages.clear();
    c.change(run);
    for (int i = 0; i < 40; ++i)
      run.Tick();
    EXPECT_EQ(display.messages.size(), c.again ? 1u : 0u);
  }
  sender.failWith = 0;
}

// Two causes, one box each.
TEST_F(TrafficRunTest, EachCauseShowsItsOwnBox) {
  // Sizes beyond a datagram (10040) half the time, beyond 32 bits (6) the other half.
  run.Commit(Box::TotalPackets, "-1");
  run.ChooseSize(Distribution::Uniform);
  run.Commit(Box::UniPfrom, "65508");
  run.Commit(Box::UniPto, "4294967294");
  run.Start();
  for (int i = 0; i < 40; ++i)
    run.Tick();
  std::vector<std::string> firstLines;
  for (const std::string& m : display.messages)
    firstLines.push_back(m.substr(0, m.find('\n')));
  std::sort(firstLines.begin(), firstLines.end());
  EXPECT_EQ(firstLines,
            (std::vector<std::string>{"OverFLOW - get it, FLOW!", "Your favorite error is 10040"}));
}

TEST_F(TrafficRunTest, LampSaysWhatFailsWordedForTheStep) {
  // The countdown fails after every send: the datagrams still go out, and the tooltip says so.
  run.Commit(Box::TotalPackets, "-2147483648");
  run.Start();
  run.Tick();
  run.Tick();
  EXPECT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(StateOf(run, display, timer), State::Failing);
  EXPECT_EQ(
      display.trouble.rfind("2 of the last 2 ticks failed. Latest failure: Datagrams still go "
                            "out, but counting them down failed: ",
                            0),
      0u)
      << display.trouble;
  EXPECT_NE(display.trouble.find("(6)"), std::string::npos);
  run.Pause();
  EXPECT_EQ(StateOf(run, display, timer), State::Paused);
  run.End();
  EXPECT_EQ(StateOf(run, display, timer), State::Stopped);
  EXPECT_EQ(display.trouble, "");
}

// The destination's "nothing listening" reports fail no tick; the lamp's tooltip says them.
TEST_F(TrafficRunTest, TheSendersRemarkShowsInTheTooltipWithoutFailingATick) {
  run.Start();
  run.Tick();
  EXPECT_EQ(display.trouble, "");
  sender.reports = {"127.0.0.1", 39, 1, 10};
  ++sender.reportsVersion;
  const std::string remark =
      "\"127.0.0.1\" reports nothing listening on port 39, 1 time in the last 10 s";
  run.Tick();
  EXPECT_EQ(StateOf(run, display, timer), State::Running);
  EXPECT_EQ(display.trouble, remark);
  sender.failWith = errc::NetworkUnreachable;
  run.Tick();
  EXPECT_EQ(display.trouble.rfind("1 of the last 3 ticks failed.", 0), 0u) << display.trouble;
  EXPECT_NE(display.trouble.find("\n" + remark), std::string::npos);
  sender.failWith = 0;
  sender.reports.unreachable = 0;
  ++sender.reportsVersion;
  for (int i = 0; i < 100; ++i)
    run.Tick();
  EXPECT_EQ(display.trouble, "");
}

// A full link holds the run without failing it; a link that takes nothing for long is said on the
// lamp's tooltip while the run waits, never in a box.
TEST_F(TrafficRunTest, AFullLinkHoldsTheRunAndALongSilenceShowsInTheTooltip) {
  run.Start();
  run.Tick();
  sender.full = true;
  run.Tick();
  EXPECT_TRUE(timer.held);
  EXPECT_EQ(run.Ticks(), 1) << "the held firing is no tick";
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(StateOf(run, display, timer), State::Running);
  EXPECT_EQ(display.trouble, "");

  sender.reports = {"10.201.0.2", 31, 0, 10, 64, 10};
  ++sender.reportsVersion;
  run.LinkChanged();
  EXPECT_TRUE(timer.held);
  EXPECT_EQ(display.trouble,
            "The link toward \"10.201.0.2\" port 31 has taken no datagram for 10 s; 64 wait, and "
            "the run waits with them");
  EXPECT_EQ(StateOf(run, display, timer), State::Running);
  EXPECT_TRUE(display.messages.empty());

  sender.full = false;
  sender.reports.waiting = 0;
  sender.reports.silentSeconds = 0;
  ++sender.reportsVersion;
  run.LinkChanged();
  EXPECT_FALSE(timer.held);
  EXPECT_EQ(display.trouble, "");
  run.Tick();
  EXPECT_EQ(run.Ticks(), 2);
  EXPECT_EQ(run.FailedTicks(), 0);

  // End drops what waits; a run ending by itself leaves it to go.
  EXPECT_EQ(sender.drops, 0);
  run.End();
  EXPECT_EQ(sender.drops, 1);
  run.Commit(Box::TotalPackets, "1");
  run.Start();
  run.Tick();
  EXPECT_EQ(StateOf(run, display, timer), State::Stopped);
  EXPECT_EQ(sender.drops, 1);
}

TEST_F(TrafficRunTest, EveryTickFailingAtIntervalZeroWaitsAMillisecond) {
  run.Commit(Box::ISconst, "0");
  run.Commit(Box::PacketFill, "");
  run.Start();
  run.Tick();
  EXPECT_EQ(timer.interval, 1);  // not 0: a failing run must not spin
  run.Commit(Box::PacketFill, "F");
  run.Tick();
  EXPECT_EQ(timer.interval, 0);
}

// A committed interval that cannot be converted is reported by a tick at once; the failing ticks
// after it come at the interval that was in force before, not every millisecond (but never at 0).
TEST_F(TrafficRunTest, AnIntervalThatCannotBeConvertedIsReportedAtOnceThenTicksKeepTheirPace) {
  const struct {
    const char* name;
    const char* before;  // the constant interval in force
    bool paused;         // committed while paused: Resume reports it
    std::int32_t after;  // the interval of the failing ticks
  } cases[] = {
      {"running", "50", false, 50},
      {"paused", "50", true, 50},
      {"at interval 0", "0", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::CommitStartSettings(run);
    run.Commit(Box::ISconst, c.before);
    run.Start();
    run.Tick();
    run.Tick();
    display.messages.clear();
    timer.rescheduled.clear();
    if (c.paused)
      run.Pause();
    run.Commit(Box::ISconst, "abc");
    if (c.paused)
      run.Resume();
    else
      EXPECT_EQ(timer.rescheduled, std::vector<std::int32_t>{0});
    EXPECT_EQ(timer.interval, 0);  // the next tick is due at once
    for (int i = 0; i < 5; ++i) {
      run.Tick();
      EXPECT_EQ(timer.interval, c.after);
    }
    EXPECT_EQ(display.messages.size(), 1u);
    EXPECT_EQ(run.FailedTicks(), 5);
    EXPECT_TRUE(timer.enabled);
  }
}

TEST_F(TrafficRunTest, ChangedIntervalSettingReschedulesTheWaitInProgress) {
  const struct {
    const char* name;
    Distribution interval;
    Box box;
    const char* text;
    State state;                   // when the setting changes
    std::vector<int> rescheduled;  // what the timer was told
    std::int32_t afterResume;      // the interval once resumed (paused cases)
  } cases[] = {
      {"constant, running", Distribution::Constant, Box::ISconst, "5", State::Running, {5}, 0},
      {"constant, failing", Distribution::Constant, Box::ISconst, "5", State::Failing, {5}, 0},
      // Worked out from the last tick's draw with the new bounds, from the previous send:
      // 100 + floor(r * 1).
      {"uniform 100..100", Distribution::Uniform, Box::UniTto, "100", State::Running, {100}, 0},
      {"not a number: tick now", Distribution::Constant, Box::ISconst, "x", State::Running, {0}, 0},
      {"paused: on Resume", Distribution::Constant, Box::ISconst, "5", State::Paused, {}, 5},
      // Boxes the run does not read now leave the wait alone.
      {"exponential box, constant in force",
       Distribution::Constant,
       Box::ISexp,
       "5",
       State::Running,
       {},
       0},
      {"constant box, uniform in force",
       Distribution::Uniform,
       Box::ISconst,
       "5",
       State::Running,
       {},
       0},
      {"total", Distribution::Constant, Box::TotalPackets, "5", State::Running, {}, 0},
      {"paused, box not in use",
       Distribution::Constant,
       Box::UniTto,
       "5",
       State::Paused,
       {},
       2000000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::CommitStartSettings(run);
    run.ChooseInterval(c.interval);
    run.Commit(Box::ISconst, "2000000000");
    run.Commit(Box::UniTfrom, "100");
    run.Commit(Box::UniTto, "2000000000");
    run.Start();
    if (c.state == State::Failing)
      sender.failWith = errc::NetworkUnreachable;
    run.Tick();
    sender.failWith = 0;
    if (c.state == State::Paused)
      run.Pause();
    ASSERT_EQ(run.State(), c.state);
    timer.rescheduled.clear();
    run.Commit(c.box, c.text);
    EXPECT_EQ(timer.rescheduled, c.rescheduled);
    if (c.state == State::Paused) {
      run.Resume();
      EXPECT_EQ(timer.interval, c.afterResume);
    }
  }
}

// Rescheduling draws nothing. Seed 25, sizes Uniform 1 to 50, 40 ticks; after 20 of them a box or
// option that decides the wait is committed (while paused for some: Resume reschedules). Each edit
// gives the same numbers back (the same value in another text, an option chosen and chosen back),
// so every tick must set the interval and send the size of the run left alone: the seed's draws go
// interval, size, interval, size through the edit. The wait rescheduled is the last tick's draw
// worked out anew, or, where that tick drew nothing for the distribution, its smallest value.
TEST_F(TrafficRunTest, ReschedulingDrawsNothing) {
  constexpr int kLast = -1;  // the interval the last tick set
  using Edit = std::function<void(TrafficRun&)>;
  const auto commit = [](Box box, const char* text) {
    return Edit([=](TrafficRun& r) { r.Commit(box, text); });
  };
  const auto choose = [](std::vector<Distribution> options) {
    return Edit([=](TrafficRun& r) {
      for (const Distribution d : options)
        r.ChooseInterval(d);
    });
  };
  using D = Distribution;
  const struct {
    const char* name;
    Distribution interval;
    int at;  // ticks before the edit
    Edit edit;
    bool paused;
    std::vector<int> waits;  // rescheduled, or set by Resume
  } cases[] = {
      {"uniform from", D::Uniform, 20, commit(Box::UniTfrom, "30.0"), false, {kLast}},
      {"uniform to", D::Uniform, 20, commit(Box::UniTto, "4e1"), false, {kLast}},
      {"exponential mean", D::Exponential, 20, commit(Box::ISexp, "50.0"), false, {kLast}},
      {"exponential plus", D::Exponential, 20, commit(Box::ExpTconst, "3.0"), false, {kLast}},
      {"constant", D::Constant, 20, commit(Box::ISconst, "50.0"), false, {50}},
      {"uniform to, paused", D::Uniform, 20, commit(Box::UniTto, "4e1"), true, {kLast}},
      {"exponential plus, paused",
       D::Exponential,
       20,
       commit(Box::ExpTconst, "3.0"),
       true,
       {kLast}},
      // The last tick drew nothing for the distribution chosen: its smallest value, a or c.
      {"uniform, exponential, uniform",
       D::Uniform,
       20,
       choose({D::Exponential, D::Uniform}),
       false,
       {3, kLast}},
      {"exponential, uniform, exponential",
       D::Exponential,
       20,
       choose({D::Uniform, D::Exponential}),
       false,
       {30, kLast}},
      {"constant, uniform, constant",
       D::Constant,
       20,
       choose({D::Uniform, D::Constant}),
       false,
       {30, 50}},
      {"constant, exponential, constant",
       D::Constant,
       20,
       choose({D::Exponential, D::Constant}),
       false,
       {3, 50}},
      {"uniform, none, uniform", D::Uniform, 20, choose({D::None, D::Uniform}), false, {kLast}},
      {"before the first tick", D::Uniform, 0, commit(Box::UniTto, "4e1"), false, {30}},
  };
  // (interval, size) after each tick.
  const auto run40 = [&](Distribution interval, int at, const Edit& edit, bool paused) {
    run.End();
    fakes::CommitStartSettings(run);
    for (const auto& [box, text] : {std::pair{Box::UniTfrom, "30"}, std::pair{Box::UniTto, "40"},
                                    std::pair{Box::ExpTconst, "3"}})
      run.Commit(box, text);
    run.ChooseInterval(interval);
    run.ChooseSize(Distribution::Uniform);
    run.Start();
    timer.rescheduled.clear();
    std::vector<std::pair<std::int32_t, std::size_t>> ticks;
    for (int i = 0; i < 40; ++i) {
      if (i == at && edit) {
        if (paused)
          run.Pause();
        edit(run);
        if (paused) {
          run.Resume();
          timer.rescheduled.push_back(timer.interval);
        }
      }
      run.Tick();
      ticks.emplace_back(timer.interval, run.Packet().size());
    }
    EXPECT_EQ(display.messages, std::vector<std::string>{});
    return ticks;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto alone = run40(c.interval, c.at, {}, false);
    const auto edited = run40(c.interval, c.at, c.edit, c.paused);
    EXPECT_EQ(edited, alone);
    std::vector<int> waits = c.waits;
    for (int& w : waits) {
      if (w == kLast)
        w = alone[c.at - 1].first;
    }
    EXPECT_EQ(timer.rescheduled, waits);
  }
}

// Choosing Uniform or Exponential for the interval after Constant ticks: the wait becomes the
// distribution's smallest value from the previous send, and the next tick draws as usual.
TEST_F(TrafficRunTest, ChoosingADrawnIntervalMidRunWaitsItsLeastThenDraws) {
  const struct {
    Distribution chosen;
    std::int32_t wait;
    std::int32_t (*interval)(double r);
  } cases[] = {
      {Distribution::Uniform, 30, [](double r) { return FloorToLong(30 + 11 * r); }},
      {Distribution::Exponential, 3,
       [](double r) { return FloorToLong(3 + std::fabs(50 * std::log(r))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chosen));
    run.End();
    fakes::CommitStartSettings(run);
    run.Commit(Box::UniTfrom, "30");
    run.Commit(Box::UniTto, "40");
    run.Commit(Box::ExpTconst, "3");
    run.ChooseSize(Distribution::Uniform);
    run.Start();
    for (int i = 0; i < 5; ++i)
      run.Tick();  // five sizes: draws 0 to 4
    timer.rescheduled.clear();
    run.ChooseInterval(c.chosen);
    EXPECT_EQ(timer.rescheduled, std::vector<std::int32_t>{c.wait});
    run.Tick();
    const auto r = ExpectedDraws("25", 7);
    EXPECT_EQ(timer.interval, c.interval(r[5]));
    EXPECT_EQ(run.Packet().size(), static_cast<std::size_t>(std::floor(1 + 50 * r[6])));
  }
}

// Seed 25, Uniform interval and size: committing boxes of the distributions not selected mid-run
// must leave every later draw as it was.
TEST_F(TrafficRunTest, BoxesNotInUseLeaveASeededRunAlone) {
  run.ChooseInterval(Distribution::Uniform);
  run.ChooseSize(Distribution::Uniform);
  run.Commit(Box::TotalPackets, "200");
  std::vector<std::string> untouched;
  std::vector<std::int32_t> untouchedIntervals;
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit);
    sender.sent.clear();
    timer.intervals.clear();
    timer.rescheduled.clear();
    run.Start();
    for (int i = 0; i < 200 && timer.enabled; ++i) {
      if (edit && i == 100) {
        run.Commit(Box::ISconst, "7");
        run.Commit(Box::ISexp, "9");
        run.Commit(Box::Pconst, "3");
        run.Commit(Box::Seed, "26");
        run.ChooseSize(Distribution::Uniform);  // chosen already
      }
      run.Tick();
    }
    if (!edit) {
      untouched = sender.sent;
      untouchedIntervals = timer.intervals;
      continue;
    }
    EXPECT_TRUE(timer.rescheduled.empty());
    EXPECT_EQ(sender.sent, untouched);
    EXPECT_EQ(timer.intervals, untouchedIntervals);
  }
}

TEST_F(TrafficRunTest, NothingIsSentOrCountedWhileTheAddressIsLookedUp) {
  run.Start();
  EXPECT_EQ(sender.retries, 1);  // a name whose lookup failed is tried again on Start
  run.Tick();
  sender.awaiting = true;
  run.Tick();
  run.Tick();
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(run.NumLoops(), 99);
  EXPECT_TRUE(display.messages.empty());
  EXPECT_EQ(StateOf(run, display, timer), State::Waiting);
  EXPECT_NE(display.trouble.find("Waiting"), std::string::npos);

  sender.awaiting = false;
  run.DestinationChanged();
  EXPECT_EQ(StateOf(run, display, timer), State::Running);
  EXPECT_EQ(display.trouble, "");
  run.Tick();
  EXPECT_EQ(sender.sent.size(), 2u);

  // Settling while not waiting changes nothing; Pause works from Waiting too.
  run.DestinationChanged();
  EXPECT_EQ(run.State(), State::Running);
  sender.awaiting = true;
  run.Tick();
  run.Pause();
  EXPECT_EQ(StateOf(run, display, timer), State::Paused);
  run.DestinationChanged();
  EXPECT_EQ(run.State(), State::Paused);
}

// No tick while a message is open, the tick's own or another's: a firing that comes meanwhile stops
// the timer, which goes on once every message has closed, unless the run was paused or ended.
TEST_F(TrafficRunTest, NoTickRunsWhileAMessageIsOpen) {
  run.Start();
  run.Commit(Box::Pconst, "abc");
  int nested = 0;
  display.onMessage = [&] {
    ++nested;
    run.Tick();  // a firing delivered by the message box's own event loop
    EXPECT_FALSE(timer.enabled);
  };
  run.Tick();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(display.messages.size(), 1u);
  EXPECT_EQ(run.Ticks(), 1);
  EXPECT_TRUE(timer.enabled);
  display.onMessage = nullptr;

  const struct {
    const char* name;
    std::function<void(TrafficRun&)> meanwhile;
    bool firing;  // a firing came while the message was open
    State after;
  } cases[] = {
      {"a firing", [](TrafficRun&) {}, true, State::Running},
      {"no firing", [](TrafficRun&) {}, false, State::Running},
      {"Pause", [](TrafficRun& r) { r.Pause(); }, true, State::Paused},
      {"End", [](TrafficRun& r) { r.End(); }, true, State::Stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::CommitStartSettings(run);
    run.Start();
    run.Tick();
    run.MessageOpened();
    run.MessageOpened();  // a second message queued behind the first
    if (c.firing) {
      run.Tick();
      EXPECT_FALSE(timer.enabled);
    }
    c.meanwhile(run);
    run.MessageClosed();
    EXPECT_EQ(timer.enabled, c.after == State::Running && !c.firing);
    run.MessageClosed();
    EXPECT_EQ(run.Ticks(), 1);
    EXPECT_EQ(StateOf(run, display, timer), c.after);
  }
}

TEST_F(TrafficRunTest, OptionSwitchedMidRunChangesTheNextTick) {
  run.Start();
  run.Tick();
  run.ChooseInterval(Distribution::None);
  run.ChooseSize(Distribution::None);
  run.Tick();
  EXPECT_EQ(timer.intervals.back(), 50);  // left as it was
  EXPECT_EQ(timer.intervals.size(), 2u);
  EXPECT_EQ(sender.sent.back(), "FFFFFFFF");  // Packet kept
  run.ChooseInterval(Distribution::Exponential);
  run.Commit(Box::ISexp, "0");
  run.Commit(Box::ExpTconst, "7");
  run.Tick();
  EXPECT_EQ(timer.intervals.back(), 7);
}

TEST_F(TrafficRunTest, SendFailureIsTrappedAndTheCountStands) {
  run.Start();
  sender.failWith = errc::HostNotFound;
  run.Tick();
  run.Tick();
  EXPECT_EQ(FirstLines(display.messages), std::vector<std::string>{"Your favorite error is 11001"});
  EXPECT_EQ(run.NumLoops(), 100);
  sender.failWith = 0;
  run.Tick();
  EXPECT_EQ(run.NumLoops(), 99);
}

TEST_F(TrafficRunTest, NegativeIntervalIsRefusedByTheTimer) {
  run.Start();
  run.Commit(Box::ISconst, "-5");
  run.Tick();
  EXPECT_EQ(FirstLines(display.messages), std::vector<std::string>{"Your favorite error is 5"});
  EXPECT_TRUE(sender.sent.empty());
}

// The meter, with a counter that advances 10 ms per tick.
TEST_F(TrafficRunTest, MeterShowsAveragesAtMultiplesOfTheSamplesNumber) {
  const struct {
    const char* samples;
    std::int64_t stepNs;
    std::vector<std::string> averages;
  } cases[] = {
      // The first tick after the window opens takes no sample: its average is 0.
      {"10", 10'000'000, {"0", "10", "10", "10", "10", "10", "10", "10", "10", "10"}},
      {"10.4", 10'400'000, {"0", "10", "10", "10", "10", "10", "10", "10", "10", "10"}},
      {"25", 10'000'000, {"0", "10", "10", "10"}},
      // A negative count is a count all the same: the same ticks, the true (positive) average.
      {"-10", 10'000'000, {"0", "10", "10", "10", "10", "10", "10", "10", "10", "10"}},
      {"-10.4", 10'400'000, {"0", "10", "10", "10", "10", "10", "10", "10", "10", "10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    fakes::SteppingCounter fresh;
    fresh.step = c.stepNs;
    fakes::Display shown;
    fakes::Sender sent;
    TrafficRun meterRun{shown, timer, sent, random, fresh};
    fakes::CommitStartSettings(meterRun);
    meterRun.CaptureFrequency();
    meterRun.Commit(Box::NumSamples, c.samples);
    meterRun.Start();
    for (int i = 0; i < 1000 && timer.enabled; ++i)
      meterRun.Tick();
    EXPECT_EQ(shown.averages, c.averages);
    EXPECT_EQ(sent.sent.size(), 100u);
    EXPECT_EQ(shown.messages, std::vector<std::string>{});
  }
}

TEST_F(TrafficRunTest, MeterSamplesCarryOverBetweenRuns) {
  run.Commit(Box::TotalPackets, "5");
  run.Commit(Box::NumSamples, "5");
  run.Start();
  RunOut(10);  // averages at 5 only; ticks 4..1 leave 40 ms in the sum
  EXPECT_EQ(run.Meter().IntervalSum(), 40);
  run.Start();
  run.Tick();  // 40 + 10 ms since the last tick, over 5
  EXPECT_EQ(display.averages.back(), "10");
}

// A pause of 25.5 days before the fifth tick, then 10 ms per tick again: every tick sends, and the
// averages tell the truth as far as the box can show it.
TEST_F(TrafficRunTest, MeterOutlastsAPauseOfWeeks) {
  constexpr std::int64_t kPauseNs = 2'200'000'000'000'000;  // 2.2e9 ms, beyond 2^31 ms
  const struct {
    const char* samples;
    int ticks;
    std::vector<std::string> averages;
  } cases[] = {
      // Ten samples of 10 ms and the pause, over 10.
      {"10", 21, {"0", "220000010", "10"}},
      // The pause alone is beyond the 32-bit range: the box shows its end.
      {"1", 6, {"0", "10", "10", "10", "2147483647", "10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    fakes::SteppingCounter fresh;
    fakes::Display shown;
    fakes::Sender sent;
    TrafficRun meterRun{shown, timer, sent, random, fresh};
    fakes::CommitStartSettings(meterRun);
    meterRun.CaptureFrequency();
    meterRun.Commit(Box::NumSamples, c.samples);
    meterRun.Start();
    for (int tick = 1; tick <= c.ticks; ++tick) {
      if (tick == 5)
        fresh.now += kPauseNs;
      meterRun.Tick();
    }
    EXPECT_EQ(shown.messages, std::vector<std::string>{});
    EXPECT_EQ(sent.sent.size(), static_cast<std::size_t>(c.ticks));
    EXPECT_EQ(shown.averages, c.averages);
  }
}

// A counter that leaps from its lowest reading to its highest, more than any signed 64-bit
// difference holds: the sum stops at its limit instead of wrapping or failing.
TEST_F(TrafficRunTest, MeterTakesAnyLeapOfTheCounter) {
  fakes::SteppingCounter leaping;
  leaping.now = std::numeric_limits<std::int64_t>::min();
  leaping.step = 10;
  leaping.frequency = 1000;  // one count a millisecond
  TrafficRun meterRun{display, timer, sender, random, leaping};
  fakes::CommitStartSettings(meterRun);
  meterRun.CaptureFrequency();
  meterRun.Commit(Box::NumSamples, "10");
  meterRun.Start();
  meterRun.Tick();
  meterRun.Tick();
  leaping.now = std::numeric_limits<std::int64_t>::max() - 1000;
  meterRun.Tick();
  EXPECT_EQ(meterRun.Meter().IntervalSum(), std::int64_t{1} << 53);
  for (int tick = 4; tick <= 21; ++tick)
    meterRun.Tick();
  EXPECT_EQ(display.messages, std::vector<std::string>{});
  EXPECT_EQ(display.averages, (std::vector<std::string>{"0", "2147483647", "10"}));
  EXPECT_EQ(sender.sent.size(), 21u);
}

// A count that rounds to 0 has no average: it divides by zero, after the tick's sample.
TEST_F(TrafficRunTest, MeterSamplesThatRoundToZeroFailAfterTheSample) {
  for (const char* samples : {"0.4", "0", "-0.4"}) {
    SCOPED_TRACE(samples);
    fakes::CommitStartSettings(run);
    display.messages.clear();
    display.averages.clear();
    sender.sent.clear();
    run.Start();
    run.Tick();
    run.Commit(Box::NumSamples, samples);
    run.Tick();
    ASSERT_EQ(display.messages.size(), 1u);
    EXPECT_EQ(FirstLines(display.messages)[0], "Your favorite error is 11");
    EXPECT_NE(display.messages[0].find("Average sample over \"" + std::string(samples) + "\""),
              std::string::npos)
        << display.messages[0];
    EXPECT_EQ(display.averages.size(), 1u);  // only the first tick's
    EXPECT_EQ(sender.sent.size(), 1u);
  }
  EXPECT_EQ(run.Meter().IntervalSum(), 10);  // the sample was taken before the failure
}

TEST_F(TrafficRunTest, MeterWithoutFrequencyDividesByZero) {
  fakes::SteppingCounter zero;
  zero.frequency = 0;
  TrafficRun noFrequency{display, timer, sender, random, zero};
  fakes::CommitStartSettings(noFrequency);
  noFrequency.CaptureFrequency();
  noFrequency.Start();
  noFrequency.Tick();  // no previous tick: no sample, no division
  noFrequency.Tick();
  EXPECT_EQ(FirstLines(display.messages), std::vector<std::string>{"Your favorite error is 11"});
  EXPECT_EQ(sender.sent.size(), 1u);
}

}  // namespace
}  // namespace tolvex
