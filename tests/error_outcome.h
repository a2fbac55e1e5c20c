// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a step gave: its value, or the number and message of the tolvex::Error it threw.

#include <string>
#include <type_traits>

#include "traffic/error.h"

namespace tolvex {

struct Outcome {
  double value = 0;
  int number = 0;  // 0: no error
  std::string message;
  bool operator==(const Outcome&) const = default;
};

template <typename Step>
Outcome Attempt(Step&& step) {
  try {
    if constexpr (std::is_void_v<decltype(step())>) {
      step();
      return {};
    } else {
      return {static_cast<double>(step()), 0, {}};
    }
  } catch (const Error& e) {
    return {0, e.number(), e.what()};
  }
}

// The number of the Error step throws, or 0 when it throws none.
template <typename Step>
int ErrorOf(Step&& step) {
  return Attempt(step).number;
}

}  // namespace tolvex
