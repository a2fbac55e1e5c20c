// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "traffic/random_source.h"

namespace tolvex {

// Generate Numbers: reseeds the shared source from the seed text exactly as Start does (reset, then
// the seed rounded down) and returns its first ten draws, each preceded by one space, in draw
// order. A text that spells no number throws tolvex::Error after the reset: the source is left
// reset, not seeded.
std::string GenerateNumbers(RandomSource& random, std::string_view seedText);

// The counting loop that Get Timing measures: a 32-bit counter from 1 while it is at most steps,
// one real increment per step in every build type (the counter is volatile, so an optimiser can
// neither fold nor drop the loop). Returns the counter's final value, steps + 1.
std::int32_t CountUp(std::int32_t steps);

// Get Timing: whole milliseconds, on a steady clock read before and after, that CountUp(1,000,000)
// takes. The difference is taken in 64 bits, so no wrap of the clock can make it wrong.
std::int64_t TimeCountingLoop();
// The same on the clock given: readMs returns a reading in whole milliseconds.
std::int64_t TimeCountingLoop(const std::function<std::int64_t()>& readMs);

}  // namespace tolvex
