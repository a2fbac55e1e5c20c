// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace tolvex {

// When the firing after one that was due at previousDue is due, given the interval in force once
// its handler has run and the time now (all on one clock). Deadlines chain, so neither the
// handler's run time nor the wake-up latency accumulates into the rate. A chain that has fallen
// more than one interval behind (a stall, a modal box) restarts from now instead of firing its
// backlog back to back; a smaller lag is caught up by firing promptly, which keeps the mean rate
// exact under jitter.
[[nodiscard]] constexpr std::chrono::nanoseconds NextDue(std::chrono::nanoseconds previousDue,
                                                         std::chrono::nanoseconds interval,
                                                         std::chrono::nanoseconds now) noexcept {
  const std::chrono::nanoseconds chained = previousDue + interval;
  return now - chained > interval ? now + interval : chained;
}

}  // namespace tolvex
