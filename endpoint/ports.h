// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace tolvex {

// Ports are 16-bit: 0 to 65535. (The largest payloads are DatagramSender's.)
inline constexpr std::int32_t kHighestPort = 65535;

[[nodiscard]] constexpr bool IsPort(std::int64_t port) noexcept {
  return port >= 0 && port <= kHighestPort;
}

// The range as every message words it: "0 to 65535".
[[nodiscard]] inline std::string PortRange() {
  return "0 to " + std::to_string(kHighestPort);
}

}  // namespace tolvex
