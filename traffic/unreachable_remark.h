// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "traffic/datagram_sender.h"

namespace tolvex {

// The lamp's tooltip line for the destination's reports: "\"127.0.0.1\" reports nothing listening
// on port 39, 512 times in the last 10 s". Empty when there are none.
[[nodiscard]] std::string UnreachableRemark(const DestinationReports& reports);

}  // namespace tolvex
