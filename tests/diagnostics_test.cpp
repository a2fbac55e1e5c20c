// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "tests/seeded_draws.h"
#include "tests/traffic_fakes.h"
#include "traffic/error.h"
#include "traffic/numbers.h"
#include "traffic/traffic_run.h"

namespace tolvex {
namespace {

std::vector<float> Split(const std::string& line) {
  std::vector<float> numbers;
  std::istringstream in(line);
  std::string word;
  while (in >> word)
    numbers.push_back(TextToSingle(word));
  return numbers;
}

TEST(GenerateNumbers, TenDrawsOfTheSeedEachAfterOneSpace) {
  RandomSource random;
  const std::string line = GenerateNumbers(random, "25");
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.front(), ' ');
  EXPECT_NE(line.back(), ' ');
  EXPECT_EQ(line.find("  "), std::string::npos);

  const std::vector<float> reference = seeded::Draws("25", 11);
  const auto numbers = Split(line);
  ASSERT_EQ(numbers.size(), 10u);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_GE(numbers[i], 0.0f);
    EXPECT_LT(numbers[i], 1.0f);
    EXPECT_EQ(numbers[i], reference[i]);  // the text reads back to the exact draw
  }
  // The source is left after the tenth draw: a run's next draw is the eleventh.
  EXPECT_EQ(random.RandomNext(), reference[10]);
}

TEST(GenerateNumbers, SeedIsRoundedDown) {
  RandomSource random;
  const struct {
    const char* a;
    const char* b;
  } same[] = {{"25", "25.9"}, {"-0.5", "-1"}, {" 25 ", "2.5e1"}};
  for (const auto& c : same) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(GenerateNumbers(random, c.a), GenerateNumbers(random, c.b));
  }
  EXPECT_NE(GenerateNumbers(random, "25"), GenerateNumbers(random, "26"));
}

// Reset, then the seed's conversion fails: the source is left reset, not seeded, and not as it was.
TEST(GenerateNumbers, SeedThatSpellsNoNumberResetsTheSource) {
  RandomSource random;
  random.RandomSeed(7.0);
  RandomSource reset;
  const float resetFirst = reset.RandomReset(-1);
  try {
    GenerateNumbers(random, "abc");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::NotANumber);
    EXPECT_STREQ(e.what(), "\"abc\" is not a number");
  }
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(random.RandomNext(), reset.RandomNext());
  RandomSource seven;
  seven.RandomSeed(7.0);
  EXPECT_NE(resetFirst, seven.RandomNext());
}

// Expected data, written down once: a seed must give these lines with every compiler, standard
// library and platform, or a seed someone noted down would no longer repeat their run.
TEST(GenerateNumbers, SameLineForASeedEverywhere) {
  const struct {
    const char* seed;
    const char* line;
  } cases[] = {
      {"25",
       " 0.06115973 0.36587137 0.23212266 0.037923634 0.89435095 0.11375141 0.76188874 0.6138181 "
       "0.8562021 0.4396134"},
      {"-7",
       " 0.8372313 0.94161505 0.07292646 0.11689603 0.86628336 0.51859957 0.08635175 0.20623803 "
       "0.027850866 0.27489704"},
      {"1234567890",
       " 0.81869453 0.85600525 0.13598049 0.512208 0.98429424 0.21755266 0.062232256 0.9699709 "
       "0.011111081 0.3498767"},
  };
  RandomSource random;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    EXPECT_EQ(GenerateNumbers(random, c.seed), c.line);
  }
}

// A preview during a run reseeds the one source the run draws from and takes ten draws: the run's
// next size is the seed's eleventh draw, and the one after it the twelfth.
TEST(GenerateNumbers, APreviewDuringARunMovesTheRunOnToTheEleventhDraw) {
  fakes::RunRig rig;
  rig.run.ChooseSize(Distribution::Uniform);
  rig.run.CaptureFrequency();
  rig.run.Start();
  rig.run.Tick();
  static_cast<void>(GenerateNumbers(rig.random, "25"));
  rig.run.Tick();
  rig.run.Tick();
  const std::vector<float> draws = seeded::Draws("25", 12);
  ASSERT_EQ(rig.sender.sent.size(), 3u);
  EXPECT_EQ(static_cast<std::int32_t>(rig.sender.sent[0].size()), seeded::Uniform(1, 50, draws[0]));
  EXPECT_EQ(static_cast<std::int32_t>(rig.sender.sent[1].size()),
            seeded::Uniform(1, 50, draws[10]));
  EXPECT_EQ(static_cast<std::int32_t>(rig.sender.sent[2].size()),
            seeded::Uniform(1, 50, draws[11]));
}

// What a run seeded with "25" sends, with the window's start settings but the given distributions:
// the intervals set on the timer after Start's 1 ms, and the packet sizes.
struct RunDraws {
  std::vector<std::int32_t> intervals;
  std::vector<std::size_t> sizes;
};

RunDraws DrawsOfARun(Distribution interval, Distribution size, int ticks) {
  fakes::RunRig rig;
  rig.run.ChooseInterval(interval);
  rig.run.ChooseSize(size);
  rig.run.CaptureFrequency();
  rig.run.Start();
  for (int i = 0; i < ticks; ++i)
    rig.run.Tick();
  EXPECT_EQ(rig.display.messages, std::vector<std::string>{});
  RunDraws draws;
  draws.intervals.assign(rig.timer.intervals.begin() + 1, rig.timer.intervals.end());
  for (const std::string& packet : rig.sender.sent)
    draws.sizes.push_back(packet.size());
  return draws;
}

// floor(|8 ln r|) of the seed's draws: logarithm and rounding must agree everywhere too.
TEST(RunDrawsForASeed, ExponentialSizesAreTheSameEverywhere) {
  const RunDraws draws = DrawsOfARun(Distribution::Constant, Distribution::Exponential, 20);
  EXPECT_EQ(draws.sizes, (std::vector<std::size_t>{22, 8, 11, 26, 0,  17, 2, 3,  1, 6,  //
                                                   3,  9, 16, 12, 10, 6,  2, 14, 1, 5}));
}

// Interval and size draw in turn from the one sequence: floor(|50 ln r|), then floor(|8 ln r|).
TEST(RunDrawsForASeed, ExponentialIntervalsAndSizesTakeTurns) {
  const RunDraws draws = DrawsOfARun(Distribution::Exponential, Distribution::Exponential, 20);
  EXPECT_EQ(draws.intervals, (std::vector<std::int32_t>{139, 73, 5, 13, 7,  19, 105, 66, 16, 9,  //
                                                        3,   53, 9, 12, 63, 15, 34,  89, 13, 69}));
  EXPECT_EQ(draws.sizes, (std::vector<std::size_t>{8, 26, 17, 3,  6, 9, 12, 6, 14, 5,  //
                                                   0, 1,  21, 12, 5, 7, 11, 1, 3,  1}));
}

TEST(TimingLoop, CountsEveryStep) {
  // Read back through the volatile counter: a loop that was folded or dropped would not end here.
  EXPECT_EQ(CountUp(1'000'000), 1'000'001);
  EXPECT_EQ(CountUp(0), 1);
}

// The clock is read once before the loop and once after, and the difference taken in 64 bits: a
// 32-bit count of milliseconds (as a tick count is) wraps after 49.7 days.
TEST(TimingLoop, TheDifferenceOfTwoReadingsInSixtyFourBits) {
  const struct {
    std::int64_t before, after, shown;
  } cases[] = {
      {1000, 1037, 37},
      {0, 0, 0},
      {4'294'967'290, 4'294'967'303, 13},  // across 2^32
      {2'147'483'640, 2'147'483'650, 10},  // across 2^31
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    std::vector<std::int64_t> readings{c.before, c.after};
    std::size_t read = 0;
    EXPECT_EQ(TimeCountingLoop([&] { return readings.at(read++); }), c.shown);
    EXPECT_EQ(read, 2u);
  }
}

TEST(TimingLoop, WholeMillisecondsThatGrowWithTheWork) {
  // Fifty loops in a row take measurably longer than none: the work is really done at run time.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i)
    CountUp(1'000'000);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GT(elapsed, std::chrono::milliseconds(1));
}

}  // namespace
}  // namespace tolvex
