// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "traffic/error.h"
#include "traffic/run_ports.h"

namespace tolvex {

// The numbers a run reads from its boxes, each text converted once: a read compares the box's
// committed text with the text it last converted and converts again only when they differ. The
// outcome is the conversion's own, kept with its text: the same number, or the same Error (number
// and message) thrown again, so a tick fails at the same step with the same message as converting
// the text anew would.
class BoxValues {
 public:
  explicit BoxValues(const RunSettings& settings) : settings_(settings) {}
  BoxValues(const BoxValues&) = delete;
  BoxValues& operator=(const BoxValues&) = delete;

  // TextToLong of the box's committed text.
  std::int32_t Long(Box box);
  // TextToDouble of the box's committed text.
  double Double(Box box);

 private:
  static constexpr std::size_t kBoxCount = static_cast<std::size_t>(Box::PacketFill) + 1;

  template <typename T>
  struct Converted {
    bool done = false;
    T value{};
    std::optional<Error> failure;
  };
  struct Entry {
    bool known = false;
    std::string text;
    Converted<std::int32_t> asLong;
    Converted<double> asDouble;
  };

  Entry& Current(Box box);
  template <typename T, typename Convert>
  static T Read(Converted<T>& converted, const std::string& text, Convert convert);

  const RunSettings& settings_;
  std::array<Entry, kBoxCount> entries_{};
};

}  // namespace tolvex
