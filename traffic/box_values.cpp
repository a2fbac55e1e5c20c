// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/box_values.h"

#include "traffic/box_table.h"
#include "traffic/numbers.h"

namespace tolvex {

// A text that trims to the one already kept returns false and keeps both cached outcomes, value or
// Error; committing " 12 " after "12" to Seed changes nothing.
bool BoxValues::Commit(Box box, std::string_view text) {
  if (box != Box::PacketFill)
    text = TrimSpace(text);
  Entry& entry = entries_[static_cast<std::size_t>(box)];
  if (entry.text == text)
    return false;
  // Assigning keeps the string's buffer: a new text no longer than the kept one allocates nothing.
  entry.text.assign(text);
  // Clearing both outcomes makes the next Long or Double convert the new text, not return the old
  // number or throw the old Error.
  entry.asLong = {};
  entry.asDouble = {};
  return true;
}

const std::string& BoxValues::Text(Box box) const {
  return entries_[static_cast<std::size_t>(box)].text;
}

template <typename T, typename Convert>
T BoxValues::Read(Converted<T>& converted, const std::string& text, Convert convert) {
  // The first read converts and keeps the value or the Error; later reads up to the next Commit
  // return that value or throw that Error again. Any other exception passes through with done
  // still false, so the next read converts anew.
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
  const unsigned conversions = RowOf(box).conversions;
  try {
    // Runs each conversion the row lists and stops at the first that throws; AsText lists none, so
    // the fill box always converts.
    if ((conversions & AsLong) != 0)
      static_cast<void>(TextToLong(text));
    if ((conversions & AsDouble) != 0)
      static_cast<void>(TextToDouble(text));
    if ((conversions & AsSingle) != 0)
      static_cast<void>(TextToSingle(text));
  } catch (const Error&) {
    return false;
  }
  return true;
}

}  // namespace tolvex
