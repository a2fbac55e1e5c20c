// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class Error;

// Waiting one-time messages dropped because the destination changed before its address was known,
// as facts; the window words them.
struct DroppedSends {
  enum class Change { Host, Port };
  std::size_t count = 0;
  Change change = Change::Host;
  std::string from;  // the host text, or the port number, before and after
  std::string to;
};

// The clicks on Send made while the destination's address is looked up: kept, up to kMost, and
// sent once it is known, or dropped when the destination changes first.
class WaitingSends {
 public:
  static constexpr std::size_t kMost = 1000;

  // Past kMost the text is not kept.
  void Add(std::string_view text);
  // Sends every kept text with send, in order; a failure is handed to failed once per error number.
  void SendAll(const std::function<void(std::string_view)>& send,
               const std::function<void(const Error&)>& failed);
  // Forgets every kept text; how many there were.
  std::size_t Drop() noexcept;
  [[nodiscard]] std::size_t Size() const noexcept { return texts_.size(); }

 private:
  std::vector<std::string> texts_;
};

}  // namespace tolvex
