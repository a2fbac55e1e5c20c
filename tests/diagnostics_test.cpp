#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "traffic/error.h"
#include "traffic/numbers.h"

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

  RandomSource reference;
  reference.RandomReset(-1);
  reference.RandomSeed(25.0);
  const auto numbers = Split(line);
  ASSERT_EQ(numbers.size(), 10u);
  for (float n : numbers) {
    EXPECT_GE(n, 0.0f);
    EXPECT_LT(n, 1.0f);
    EXPECT_EQ(n, reference.RandomNext());  // the text reads back to the exact draw
  }
  // The source is left after the tenth draw: a run's next draw is the eleventh.
  EXPECT_EQ(random.RandomNext(), reference.RandomNext());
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

TEST(GenerateNumbers, SeedThatSpellsNoNumberLeavesTheSourceAlone) {
  RandomSource random;
  random.RandomSeed(7.0);
  RandomSource untouched = random;
  try {
    GenerateNumbers(random, "abc");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::NotANumber);
    EXPECT_STREQ(e.what(), "\"abc\" is not a number");
  }
  EXPECT_EQ(random.RandomNext(), untouched.RandomNext());
}

TEST(TimingLoop, CountsEveryStep) {
  // Read back through the volatile counter: a loop that was folded or dropped would not end here.
  EXPECT_EQ(CountUp(1'000'000), 1'000'001);
  EXPECT_EQ(CountUp(0), 1);
}

TEST(TimingLoop, WholeMillisecondsThatGrowWithTheWork) {
  const std::int64_t once = TimeCountingLoop();
  EXPECT_GE(once, 0);
  // Fifty loops in a row take measurably longer than none: the work is really done at run time.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i)
    CountUp(1'000'000);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GT(elapsed, std::chrono::milliseconds(1));
}

}  // namespace
}  // namespace tolvex
