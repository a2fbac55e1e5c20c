// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/traffic_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/traffic_fakes.h"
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
    settings.text[Box::TotalPackets] = "7";
    run.Start();
    run.Tick();
    settings.text[Box::TotalPackets] = c.total;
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
    settings.text[Box::TotalPackets] = "100";
    settings.text[Box::Seed] = "25";
    run.Start();
    run.Tick();
    run.Tick();
    run.Pause();
    const auto before = display;
    settings.text[c.box] = c.text;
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
  settings.text[Box::TotalPackets] = "1";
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
    settings.text[Box::TotalPackets] = c.total;
    run.Start();
    run.Tick();
    EXPECT_EQ(run.NumLoops(), c.afterOneTick);
    EXPECT_EQ(display.barValue, 0.0f);  // the bar moves only while the count is positive
    EXPECT_TRUE(timer.enabled);
  }
}

TEST_F(TrafficRunTest, CountAtInt32MinSendsThenOverflowsOnce) {
  settings.text[Box::TotalPackets] = "-2147483648";
  run.Start();
  for (int i = 0; i < 5; ++i)
    run.Tick();
  EXPECT_EQ(sender.sent.size(), 5u);  // the datagram goes out before the countdown fails
  EXPECT_EQ(run.NumLoops(), -2147483647 - 1);
  ASSERT_EQ(display.messages.size(), 1u);  // one message for the whole streak
  EXPECT_EQ(display.messages[0], "OverFLOW - get it, FLOW!");
  EXPECT_NE(display.trouble.find("(6)"), std::string::npos);
}

TEST_F(TrafficRunTest, DrawsGoIntervalThenSizeFromTheSeed) {
  settings.interval = Distribution::Uniform;
  settings.size = Distribution::Exponential;
  settings.text[Box::Seed] = "25.9";  // the seed is rounded down: 25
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
  settings.interval = Distribution::Constant;
  settings.size = Distribution::Uniform;
  const struct {
    const char* from;
    const char* to;
    std::size_t low, high;  // swapped bounds reach a only on a draw of exactly 0
  } cases[] = {{"1", "50", 1, 50}, {"50", "10", 11, 49}, {"7", "7", 7, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    settings.text[Box::UniPfrom] = c.from;
    settings.text[Box::UniPto] = c.to;
    settings.text[Box::TotalPackets] = "500";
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
  settings.size = Distribution::Uniform;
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
    settings = fakes::Settings{};
    run.Start();
    run.Tick();  // Packet is "FFFFFFFF" now
    settings.text[c.box] = c.text;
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
      EXPECT_EQ(display.messages[0], TrafficRun::TrapMessage(c.error));
    }
  }
}

TEST_F(TrafficRunTest, TrapMessages) {
  EXPECT_EQ(TrafficRun::TrapMessage(6), "OverFLOW - get it, FLOW!");
  EXPECT_EQ(TrafficRun::TrapMessage(13), "Your favorite error is 13");
  EXPECT_EQ(TrafficRun::TrapMessage(10048), "Your favorite error is 10048");
}

TEST_F(TrafficRunTest, EmptiedBoxFailsEveryTickWithOneMessageUntilRefilled) {
  run.Start();
  run.Tick();
  settings.text[Box::ISconst] = "";
  run.SettingChanged(true);
  for (int i = 0; i < 20; ++i)
    run.Tick();
  EXPECT_EQ(display.messages, std::vector<std::string>{"Your favorite error is 13"});
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(run.NumLoops(), 99);
  EXPECT_EQ(display.trouble,
            "20 of the last 21 ticks failed. Latest failure: Nothing sent: the inter-send time "
            "failed: \"\" is not a number (13)");
  EXPECT_EQ(StateOf(run, display, timer), State::Failing);

  settings.text[Box::ISconst] = "50";
  run.SettingChanged(true);
  run.Tick();
  EXPECT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(StateOf(run, display, timer), State::Running);
  // The failures are still among the last hundred ticks, so the tooltip still counts them.
  EXPECT_EQ(display.trouble.substr(0, 29), "20 of the last 22 ticks faile");
}

// One box per cause: a cause (number and step) that has shown its box stays silent, however many
// good ticks come between, until a setting changes or the run is started or ended.
TEST_F(TrafficRunTest, EachCauseShowsOneBoxUntilSomethingChanges) {
  enum class Then { Nothing, SettingChanged, Start, End };
  const struct {
    const char* name;
    Distribution size;
    const char* from;  // the uniform size range
    const char* to;
    std::vector<int> messages;  // error numbers of the boxes shown over 40 ticks
    Then then;
    std::vector<int> afterwards;  // boxes over 40 more ticks
  } cases[] = {
      // -5 to 10: negative sizes fail with 5, the others go out.
      {"5 and good ticks", Distribution::Uniform, "-5", "10", {5}, Then::Nothing, {}},
      {"5, then a changed setting",
       Distribution::Uniform,
       "-5",
       "10",
       {5},
       Then::SettingChanged,
       {5}},
      {"5, then Start", Distribution::Uniform, "-5", "10", {5}, Then::Start, {5}},
      {"5, then End and Start", Distribution::Uniform, "-5", "10", {5}, Then::End, {5}},
      // Sizes beyond a datagram (10040) half the time, beyond 32 bits (6) the other half.
      {"6 and 10040", Distribution::Uniform, "65508", "4294967294", {6, 10040}, Then::Nothing, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings = fakes::Settings{};
    settings.text[Box::TotalPackets] = "-1";
    settings.size = c.size;
    settings.text[Box::UniPfrom] = c.from;
    settings.text[Box::UniPto] = c.to;
    run.Start();
    display.messages.clear();
    auto boxes = [&] {
      std::vector<int> numbers;
      for (const std::string& m : display.messages)
        numbers.push_back(m == "OverFLOW - get it, FLOW!" ? 6 : std::stoi(m.substr(23)));
      display.messages.clear();
      return numbers;
    };
    sender.sent.clear();
    for (int i = 0; i < 40; ++i)
      run.Tick();
    auto shown = boxes();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.messages);
    if (std::string(c.from) == "-5") {
      EXPECT_GT(sender.sent.size(), 10u);  // the good ticks went on sending between failures
    }
    switch (c.then) {
      case Then::Nothing:
        break;
      case Then::SettingChanged:
        run.SettingChanged(false);
        break;
      case Then::Start:
        run.Start();
        break;
      case Then::End:
        run.End();
        run.Start();
        break;
    }
    for (int i = 0; i < 40; ++i)
      run.Tick();
    shown = boxes();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.afterwards);
  }
}

TEST_F(TrafficRunTest, LampSaysWhatFailsWordedForTheStep) {
  // The countdown fails after every send: the datagrams still go out, and the tooltip says so.
  settings.text[Box::TotalPackets] = "-2147483648";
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

TEST_F(TrafficRunTest, EveryTickFailingAtIntervalZeroWaitsAMillisecond) {
  settings.text[Box::ISconst] = "0";
  settings.text[Box::PacketFill] = "";
  run.Start();
  run.Tick();
  EXPECT_EQ(timer.interval, 1);  // not 0: a failing run must not spin
  settings.text[Box::PacketFill] = "F";
  run.SettingChanged(false);
  run.Tick();
  EXPECT_EQ(timer.interval, 0);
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
      // A draw of the new distribution, counted from the previous send: 100 + floor(r * 1).
      {"uniform 100..100", Distribution::Uniform, Box::UniTto, "100", State::Running, {100}, 0},
      {"not a number: tick now", Distribution::Constant, Box::ISconst, "x", State::Running, {0}, 0},
      {"paused: on Resume", Distribution::Constant, Box::ISconst, "5", State::Paused, {}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings = fakes::Settings{};
    settings.interval = c.interval;
    settings.text[Box::ISconst] = "2000000000";
    settings.text[Box::UniTfrom] = "100";
    settings.text[Box::UniTto] = "2000000000";
    run.Start();
    if (c.state == State::Failing)
      sender.failWith = errc::NetworkUnreachable;
    run.Tick();
    sender.failWith = 0;
    if (c.state == State::Paused)
      run.Pause();
    ASSERT_EQ(run.State(), c.state);
    timer.rescheduled.clear();
    settings.text[c.box] = c.text;
    run.SettingChanged(true);
    EXPECT_EQ(timer.rescheduled, c.rescheduled);
    if (c.state == State::Paused) {
      run.Resume();
      EXPECT_EQ(timer.interval, c.afterResume);
    }
  }
}

TEST_F(TrafficRunTest, NothingIsSentOrCountedWhileTheAddressIsLookedUp) {
  run.Start();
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
  run.AddressSettled();
  EXPECT_EQ(StateOf(run, display, timer), State::Running);
  EXPECT_EQ(display.trouble, "");
  run.Tick();
  EXPECT_EQ(sender.sent.size(), 2u);

  // Settling while not waiting changes nothing; Pause works from Waiting too.
  run.AddressSettled();
  EXPECT_EQ(run.State(), State::Running);
  sender.awaiting = true;
  run.Tick();
  run.Pause();
  EXPECT_EQ(StateOf(run, display, timer), State::Paused);
  run.AddressSettled();
  EXPECT_EQ(run.State(), State::Paused);
}

TEST_F(TrafficRunTest, NoTickRunsWhileTheMessageIsOpen) {
  run.Start();
  settings.text[Box::Pconst] = "abc";
  int nested = 0;
  display.onMessage = [&] {
    ++nested;
    run.Tick();  // a firing delivered by the message box's own event loop
  };
  run.Tick();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(display.messages.size(), 1u);
}

TEST_F(TrafficRunTest, OptionSwitchedMidRunChangesTheNextTick) {
  run.Start();
  run.Tick();
  settings.interval = Distribution::None;
  settings.size = Distribution::None;
  run.Tick();
  EXPECT_EQ(timer.intervals.back(), 50);  // left as it was
  EXPECT_EQ(timer.intervals.size(), 2u);
  EXPECT_EQ(sender.sent.back(), "FFFFFFFF");  // Packet kept
  settings.interval = Distribution::Exponential;
  settings.text[Box::ISexp] = "0";
  settings.text[Box::ExpTconst] = "7";
  run.Tick();
  EXPECT_EQ(timer.intervals.back(), 7);
}

TEST_F(TrafficRunTest, SendFailureIsTrappedAndTheCountStands) {
  run.Start();
  sender.failWith = errc::HostNotFound;
  run.Tick();
  run.Tick();
  EXPECT_EQ(display.messages, std::vector<std::string>{"Your favorite error is 11001"});
  EXPECT_EQ(run.NumLoops(), 100);
  sender.failWith = 0;
  run.Tick();
  EXPECT_EQ(run.NumLoops(), 99);
}

TEST_F(TrafficRunTest, NegativeIntervalIsRefusedByTheTimer) {
  run.Start();
  settings.text[Box::ISconst] = "-5";
  run.Tick();
  EXPECT_EQ(display.messages, std::vector<std::string>{"Your favorite error is 5"});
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
      {"-10", 10'000'000, {"0", "-10", "-10", "-10", "-10", "-10", "-10", "-10", "-10", "-10"}},
      {"25", 10'000'000, {"0", "10", "10", "10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    fakes::SteppingCounter fresh;
    fresh.step = c.stepNs;
    fakes::Display shown;
    TrafficRun meterRun{settings, shown, timer, sender, random, fresh};
    meterRun.CaptureFrequency();
    settings.text[Box::NumSamples] = c.samples;
    meterRun.Start();
    while (timer.enabled)
      meterRun.Tick();
    EXPECT_EQ(shown.averages, c.averages);
  }
}

TEST_F(TrafficRunTest, MeterSamplesCarryOverBetweenRuns) {
  settings.text[Box::TotalPackets] = "5";
  settings.text[Box::NumSamples] = "5";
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
    TrafficRun meterRun{settings, shown, timer, sent, random, fresh};
    meterRun.CaptureFrequency();
    settings.text[Box::NumSamples] = c.samples;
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
  TrafficRun meterRun{settings, display, timer, sender, random, leaping};
  meterRun.CaptureFrequency();
  settings.text[Box::NumSamples] = "10";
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

TEST_F(TrafficRunTest, MeterSamplesOfZeroFailAfterTheSample) {
  run.Start();
  run.Tick();
  settings.text[Box::NumSamples] = "0.4";  // rounds to 0
  run.Tick();
  EXPECT_EQ(display.messages, std::vector<std::string>{"Your favorite error is 11"});
  EXPECT_EQ(run.Meter().IntervalSum(), 10);  // the sample was taken before the failure
  EXPECT_EQ(sender.sent.size(), 1u);
}

TEST_F(TrafficRunTest, MeterWithoutFrequencyDividesByZero) {
  fakes::SteppingCounter zero;
  zero.frequency = 0;
  TrafficRun noFrequency{settings, display, timer, sender, random, zero};
  noFrequency.CaptureFrequency();
  noFrequency.Start();
  noFrequency.Tick();  // no previous tick: no sample, no division
  noFrequency.Tick();
  EXPECT_EQ(display.messages, std::vector<std::string>{"Your favorite error is 11"});
  EXPECT_EQ(sender.sent.size(), 1u);
}

}  // namespace
}  // namespace tolvex
