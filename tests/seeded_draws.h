// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The draws of a seed and the values the send tick makes of them, worked out here once, apart from
// the run's own code, for tests and benchmarks to hold the run to.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "traffic/numbers.h"
#include "traffic/random_source.h"

namespace tolvex::seeded {

// A source as a run started with seed leaves it: reset, then seeded.
inline RandomSource Reseeded(double seed) {
  RandomSource source;
  source.RandomReset(-1);
  source.RandomSeed(seed);
  return source;
}

// The draws a run started with the seed box holding seedText takes, after skipping skip: seeded
// with the whole part of the text's number.
inline std::vector<float> Draws(std::string_view seedText, int count, int skip = 0) {
  RandomSource source = Reseeded(std::floor(TextToDouble(seedText)));
  for (int i = 0; i < skip; ++i)
    source.RandomNext();
  std::vector<float> draws;
  for (int i = 0; i < count; ++i)
    draws.push_back(source.RandomNext());
  return draws;
}

// Uniform from a to b, for the draw r: floor(a + ((b - a) + 1) r).
inline std::int32_t Uniform(double a, double b, float r) {
  return static_cast<std::int32_t>(std::floor(a + ((b - a) + 1.0) * static_cast<double>(r)));
}

// Exponential of mean m plus c, for the draw r: floor(c + |m ln r|).
inline std::int32_t Exponential(double m, double c, float r) {
  return static_cast<std::int32_t>(std::floor(c + std::fabs(m * std::log(static_cast<double>(r)))));
}

// Uniform values from a to b for each of draws.
inline std::vector<std::int32_t> UniformOf(double a, double b, const std::vector<float>& draws) {
  std::vector<std::int32_t> values;
  for (const float r : draws)
    values.push_back(Uniform(a, b, r));
  return values;
}

}  // namespace tolvex::seeded
