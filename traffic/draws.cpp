// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/draws.h"

#include <cmath>

#include "traffic/box_values.h"
#include "traffic/error.h"
#include "traffic/failure_wording.h"
#include "traffic/numbers.h"
#include "traffic/random_source.h"

namespace tolvex {
namespace {

// Value reads a Constant box as a whole number and every other parameter as a real one.
constexpr bool ReadAsTheTableSays(Reader reader) {
  // Each row of the reader's quantity must list exactly AsLong for its Constant box and exactly
  // AsDouble for the rest, as Value's Long and Double calls read them.
  for (const BoxRow& row : kBoxTable) {
    if (row.reader != reader)
      continue;
    if (row.conversions != (row.parameter == Parameter::Constant ? AsLong : AsDouble))
      return false;
  }
  return true;
}
static_assert(ReadAsTheTableSays(Reader::Interval) && ReadAsTheTableSays(Reader::Size));

}  // namespace

std::optional<std::int32_t> DrawnQuantity::Next(Distribution distribution, BoxValues& boxes,
                                                RandomSource& random) {
  // Cleared first, so a Constant or None tick, or a throwing RandomNext, leaves no earlier draw
  // for Again to reuse.
  kept_ = {};
  switch (distribution) {
    case Distribution::Uniform:
      kept_ = {distribution, random.RandomNext()};
      break;
    case Distribution::Exponential:
      // Taken before the logarithm, so a draw of 0 has still been used.
      kept_.draw = NaturalLog(random.RandomNext());
      // Set only once NaturalLog has returned: a throwing logarithm leaves nothing kept, and Again
      // gives the smallest value.
      kept_.distribution = distribution;
      break;
    case Distribution::Constant:
    case Distribution::None:
      break;
  }
  return Value(distribution, boxes, kept_.draw);
}

std::optional<std::int32_t> DrawnQuantity::Again(Distribution distribution,
                                                 BoxValues& boxes) const {
  // A draw kept for another distribution is not reused; with 0, Uniform gives floor(a) and
  // Exponential floor(c).
  return Value(distribution, boxes, kept_.distribution == distribution ? kept_.draw : 0.0);
}

std::optional<std::int32_t> DrawnQuantity::Value(Distribution distribution, BoxValues& boxes,
                                                 double draw) const {
  switch (distribution) {
    case Distribution::Constant:
      return boxes.Long(boxes_.constant);
    // Example: a = 100, b = 2000, R = 0.5: 1900 + 1 = 1901, times 0.5 = 950.5, plus 100 = 1050.5,
    // floored to 1050.
    case Distribution::Uniform: {
      const double a = boxes.Double(boxes_.from);
      const double b = boxes.Double(boxes_.to);
      double v = CheckFloat(b - a);
      v = CheckFloat(v + 1.0);
      v = CheckFloat(v * draw);
      return FloorToLong(CheckFloat(v + a));
    }
    case Distribution::Exponential: {
      const double m = boxes.Double(boxes_.mean);
      const double c = boxes.Double(boxes_.plus);
      // fabs keeps the term non-negative whatever the signs of m and ln R: m = 10, ln R = -0.693
      // gives 6.93, and c = 5 gives floor(11.93) = 11.
      const double v = std::fabs(CheckFloat(m * draw));
      return FloorToLong(CheckFloat(c + v));
    }
    case Distribution::None:
      break;
  }
  return std::nullopt;
}

std::string DrawnQuantity::Source(Distribution distribution, const BoxValues& boxes) const {
  // Names the quantity by its Constant box, whose caption the table gives every box of the
  // quantity.
  const std::string name = Caption(boxes_.constant);
  switch (distribution) {
    case Distribution::Constant:
      return name + ", Constant " + QuoteText(boxes.Text(boxes_.constant));
    case Distribution::Uniform:
      return name + ", Uniform " + QuoteText(boxes.Text(boxes_.from)) + " to " +
             QuoteText(boxes.Text(boxes_.to));
    case Distribution::Exponential:
      return name + ", Exponential mean " + QuoteText(boxes.Text(boxes_.mean)) + " plus " +
             QuoteText(boxes.Text(boxes_.plus));
    case Distribution::None:
      break;
  }
  return name;
}

}  // namespace tolvex
