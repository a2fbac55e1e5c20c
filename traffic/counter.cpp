// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/counter.h"

#include <chrono>

namespace tolvex {

// Nanoseconds since the steady clock's epoch, to match Frequency; only differences between
// readings mean anything.
std::int64_t SteadyCounter::Now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace tolvex
