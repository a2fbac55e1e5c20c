// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "traffic/box.h"
#include "traffic/distribution.h"

namespace tolvex {

class BoxValues;
class RandomSource;

// The boxes of one drawn quantity, one for each parameter of its distributions.
struct QuantityBoxes {
  Box constant;  // Constant: the value
  Box from;      // Uniform: a
  Box to;        // Uniform: b
  Box mean;      // Exponential: m
  Box plus;      // Exponential: c

  // Whether distribution reads box.
  [[nodiscard]] constexpr bool Reads(Distribution distribution, Box box) const noexcept {
    switch (distribution) {
      case Distribution::Constant:
        return box == constant;
      case Distribution::Uniform:
        return box == from || box == to;
      case Distribution::Exponential:
        return box == mean || box == plus;
      case Distribution::None:
        break;
    }
    return false;
  }
};

inline constexpr QuantityBoxes kIntervalBoxes{Box::ISconst, Box::UniTfrom, Box::UniTto, Box::ISexp,
                                              Box::ExpTconst};
inline constexpr QuantityBoxes kSizeBoxes{Box::Pconst, Box::UniPfrom, Box::UniPto, Box::Pexp,
                                          Box::ExpPConst};

// One quantity of the send tick, the interval or the size: its value from the committed settings,
// and the draw behind it, kept so that a changed setting can be worked out anew without drawing.
//
// Uniform: floor(a + ((b - a) + 1) R); Exponential: floor(c + |m ln R|), R one draw of the random
// source, in 64-bit floating point in the order written, each step's status checked.
class DrawnQuantity {
 public:
  explicit constexpr DrawnQuantity(const QuantityBoxes& boxes) : boxes_(boxes) {}

  [[nodiscard]] const QuantityBoxes& Boxes() const noexcept { return boxes_; }

  // This tick's value: Constant converts its box and draws nothing; Uniform and Exponential draw
  // first, and keep the draw even when a box then fails to convert; None gives nothing. Throws
  // tolvex::Error.
  std::optional<std::int32_t> Next(Distribution distribution, BoxValues& boxes,
                                   RandomSource& random);
  // The value again from the draw kept, drawing nothing: the same formula with the boxes as they
  // are now. Where the last Next drew nothing for distribution, the distribution's smallest value
  // (a, or c). Throws tolvex::Error.
  [[nodiscard]] std::optional<std::int32_t> Again(Distribution distribution,
                                                  BoxValues& boxes) const;
  // No draw kept: a new run.
  void Forget() noexcept { kept_ = {}; }

  // Which boxes the value came from, for a message that says which box to fix:
  // `Inter-Send Time, Uniform "100" to "2000"`.
  [[nodiscard]] std::string Source(Distribution distribution, const BoxValues& boxes) const;

 private:
  // The uniform R, or the exponential ln R; 0 gives the smallest value of either.
  struct Kept {
    Distribution distribution = Distribution::None;
    double draw = 0.0;
  };

  [[nodiscard]] std::optional<std::int32_t> Value(Distribution distribution, BoxValues& boxes,
                                                  double draw) const;

  QuantityBoxes boxes_;
  Kept kept_;
};

}  // namespace tolvex
