// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "traffic/datagram_sender.h"

namespace tolvex {

// The lamp's tooltip lines for the network's reports, one per kind that came: "\"10.77.0.99\" did
// not answer (host unreachable): 212 reports in the last 10 s". Empty when there are none.
[[nodiscard]] std::string UnreachableRemark(const DestinationReports& reports);

}  // namespace tolvex
