// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/box_values.h"

#include "traffic/numbers.h"

namespace tolvex {

bool BoxValues::Commit(Box box, std::string_view text) {
  if (box != Box::PacketFill)
    text = TrimSpace(text);
  Entry& entry = entries_[static_cast<std::size_t>(box)];
  if (entry.text == text)
    return false;
  // Assigning keeps the string's buffer: a new text no longer than the kept one allocates nothing.
  entry.text.assign(text);
  entry.asLong = {};
  entry.asDouble = {};
  return true;
}

const std::string& BoxValues::Text(Box box) const {
  return entries_[static_cast<std::size_t>(box)].text;
}

template <typename T, typename Convert>
T BoxValues::Read(Converted<T>& converted, const std::string& text, Convert convert) {
  if (!converted.done) {
    try {
      converted.value = convert(text);
    } catch (const Error& e) {
      converted.failure = e;
    }
    converted.done = true;
  }
  if (converted.failure)
    throw *converted.failure;
  return converted.value;
}

std::int32_t BoxValues::Long(Box box) {
  Entry& e = entries_[static_cast<std::size_t>(box)];
  return Read(e.asLong, e.text, [](const std::string& text) { return TextToLong(text); });
}

double BoxValues::Double(Box box) {
  Entry& e = entries_[static_cast<std::size_t>(box)];
  return Read(e.asDouble, e.text, [](const std::string& text) { return TextToDouble(text); });
}

bool Converts(Box box, std::string_view text) {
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
