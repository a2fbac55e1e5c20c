// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/random_source.h"

#include <bit>

#include "traffic/numbers.h"

namespace tolvex {

float RandomSource::RandomReset(std::int16_t selector) {
  std::seed_seq seq{static_cast<std::uint32_t>(static_cast<std::int32_t>(selector)), 0x5EEDu};
  engine_.seed(seq);
  std::mt19937 peek = engine_;
  return ToUnit(peek());
}

void RandomSource::RandomSeed(double seed) {
  if (seed == 0.0)
    seed = 0.0;  // -0.0 and 0.0 are the same seed
  const auto bits = std::bit_cast<std::uint64_t>(seed);
  std::seed_seq seq{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
  engine_.seed(seq);
}

double SeedOf(std::string_view seedText) {
  return Floor(TextToDouble(seedText));
}

void ReseedFromText(RandomSource& random, std::string_view seedText) {
  random.RandomReset(-1);
  random.RandomSeed(SeedOf(seedText));
}

}  // namespace tolvex
