// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "traffic/datagram_sender.h"

namespace tolvex {

// The lamp's tooltip line for a full link that has taken nothing for long: "The link toward
// \"10.201.0.2\" port 31 has taken no datagram for 10 s; 64 wait, and the run waits with them".
// Empty while the link takes datagrams.
[[nodiscard]] std::string SilentLinkRemark(const DestinationReports& reports);

// What the destination and the link say, a line each; empty when neither says anything.
[[nodiscard]] std::string DestinationRemark(const DestinationReports& reports);

}  // namespace tolvex
