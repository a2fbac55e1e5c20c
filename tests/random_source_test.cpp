// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/random_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace tolvex {
namespace {

// Resets before seeding, so whatever the source drew or was seeded with earlier has no effect on
// the draws returned.
std::vector<float> Draws(RandomSource& source, double seed, int count) {
  source.RandomReset(-1);
  source.RandomSeed(seed);
  std::vector<float> draws;
  for (int i = 0; i < count; ++i)
    draws.push_back(source.RandomNext());
  return draws;
}

TEST(RandomSource, SameSeedSameSequenceWhateverCameBefore) {
  RandomSource source;
  const auto first = Draws(source, 25.0, 10);
  // An extra draw and another seed between the two calls: Draws must still reproduce the first
  // sequence exactly.
  source.RandomNext();
  source.RandomSeed(7.0);
  EXPECT_EQ(Draws(source, 25.0, 10), first);
  RandomSource other;
  EXPECT_EQ(Draws(other, 25.0, 10), first);
}

TEST(RandomSource, DistinctSeedsGiveDistinctSequences) {
  RandomSource source;
  std::set<std::vector<float>> seen;
  // Seeds around the 32-bit limits, 2^53 and ±1e300: none may collapse onto another seed's
  // sequence, however large or out of integer range.
  const double seeds[] = {0,
                          1,
                          -1,
                          2,
                          25,
                          -25,
                          2147483647.0,
                          -2147483648.0,
                          4294967296.0,
                          1e15,
                          -1e15,
                          9007199254740992.0,
                          1e300,
                          -1e300};
  for (double seed : seeds)
    EXPECT_TRUE(seen.insert(Draws(source, seed, 4)).second) << seed;
  // Negative zero has a different bit pattern, yet it must seed exactly as 0.0 does.
  EXPECT_EQ(Draws(source, -0.0, 4), Draws(source, 0.0, 4));
}

TEST(RandomSource, DrawsAreTheTop24BitsOfTheStandardEngine) {
  // The documented mapping, checked against an independent mt19937 fed the same seed_seq: this pins
  // the sequence every platform must produce for a seed.
  RandomSource source;
  source.RandomSeed(25.0);
  std::seed_seq seq{0x00000000u, 0x40390000u};  // the bit pattern of 25.0, low half first
  std::mt19937 engine(seq);
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t word = engine();
    // Each draw keeps the engine word's top 24 bits over 2^24: word 0x80000000 gives 8388608 /
    // 16777216 = 0.5.
    ASSERT_EQ(source.RandomNext(), static_cast<float>(word >> 8) / 16777216.0f) << i;
  }
}

TEST(RandomSource, UnitMappingCoversZeroToJustBelowOne) {
  EXPECT_EQ(RandomSource::ToUnit(0), 0.0f);
  // The low 8 bits are dropped, so everything up to 0xFF maps to 0.
  EXPECT_EQ(RandomSource::ToUnit(0xFFu), 0.0f);
  EXPECT_EQ(RandomSource::ToUnit(0x100u), 0x1p-24f);
  EXPECT_EQ(RandomSource::ToUnit(0xFFFFFFFFu), 1.0f - 0x1p-24f);
  EXPECT_LT(RandomSource::ToUnit(0xFFFFFFFFu), 1.0f);
}

TEST(RandomSource, ResetGivesAFixedStateAndDoesNotDraw) {
  RandomSource a;
  RandomSource b;
  b.RandomNext();
  // Reset returns the value the next draw will give without consuming it, whatever the source drew
  // before.
  const float peeked = a.RandomReset(-1);
  EXPECT_EQ(b.RandomReset(-1), peeked);
  EXPECT_EQ(a.RandomNext(), peeked);
}

}  // namespace
}  // namespace tolvex
