// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace tolvex {

// A steady counter with a fixed rate, read in 64 bits.
class Counter {
 public:
  virtual ~Counter() = default;
  [[nodiscard]] virtual std::int64_t Now() const = 0;
  [[nodiscard]] virtual std::int64_t Frequency() const = 0;  // counts per second
};

// std::chrono::steady_clock in nanoseconds.
class SteadyCounter final : public Counter {
 public:
  [[nodiscard]] std::int64_t Now() const override;
  [[nodiscard]] std::int64_t Frequency() const override { return 1'000'000'000; }
};

}  // namespace tolvex
