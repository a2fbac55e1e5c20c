// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace tolvex {

// Ports are 16-bit: 0 to 65535. (The largest payloads are DatagramSender's.)
inline constexpr std::int32_t kHighestPort = 65535;

}  // namespace tolvex
