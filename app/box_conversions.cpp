// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/box_conversions.h"

#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {

bool Converts(Box box, std::string_view text) {
  // The run keeps a number's text without the white space around it (a pasted line end).
  text = TrimSpace(text);
  try {
    switch (box) {
      case Box::TotalPackets:
        // Start reads the total three ways: the test, the bar's maximum and the count.
        static_cast<void>(TextToDouble(text));
        static_cast<void>(TextToSingle(text));
        static_cast<void>(TextToLong(text));
        return true;
      case Box::NumSamples:
        // A whole count for when to show, and the divisor of the average.
        static_cast<void>(TextToLong(text));
        static_cast<void>(TextToDouble(text));
        return true;
      case Box::ISconst:
      case Box::Pconst:
        static_cast<void>(TextToLong(text));
        return true;
      case Box::Seed:
      case Box::UniTfrom:
      case Box::UniTto:
      case Box::ISexp:
      case Box::ExpTconst:
      case Box::UniPfrom:
      case Box::UniPto:
      case Box::Pexp:
      case Box::ExpPConst:
        static_cast<void>(TextToDouble(text));
        return true;
      case Box::PacketFill:
        return true;
    }
  } catch (const Error&) {
    return false;
  }
  return true;
}

}  // namespace tolvex
