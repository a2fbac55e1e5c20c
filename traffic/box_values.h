// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "traffic/box.h"
#include "traffic/error.h"

namespace tolvex {

// The run's committed settings: the one copy of each box's committed text, each converted once per
// commit rather than on every tick. The outcome is the conversion's own, kept with its text: the
// same number, or the same Error (number and message) thrown again, so a tick fails at the same
// step with the same message as converting the text anew would. Every box starts empty.
class BoxValues {
 public:
  BoxValues() = default;
  BoxValues(const BoxValues&) = delete;
  BoxValues& operator=(const BoxValues&) = delete;

  // Keeps text as the box's committed text, without the white space around it for every box but
  // the fill character, whose one character may be a space. False when that is the text kept
  // already: nothing changed.
  bool Commit(Box box, std::string_view text);
  [[nodiscard]] const std::string& Text(Box box) const;

  // TextToLong of the box's committed text.
  std::int32_t Long(Box box);
  // TextToDouble of the box's committed text.
  double Double(Box box);

 private:
  template <typename T>
  struct Converted {
    bool done = false;
    T value{};
    std::optional<Error> failure;
  };
  struct Entry {
    std::string text;
    Converted<std::int32_t> asLong;
    Converted<double> asDouble;
  };

  template <typename T, typename Convert>
  static T Read(Converted<T>& converted, const std::string& text, Convert convert);

  std::array<Entry, kBoxCount> entries_{};
};

// Whether text converts as the run converts the setting of box: the conversions Start, the tick
// and the meter apply to it, after dropping the white space around it as Commit does, without
// their range checks (a negative size converts; it fails later, at its step). The fill character
// converts whatever it holds. The window's idle commit asks it, so it lives with the run's reads.
[[nodiscard]] bool Converts(Box box, std::string_view text);

}  // namespace tolvex
