// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "endpoint/local_port.h"
#include "endpoint/waiting_sends.h"

// What the window tells a person of the endpoint's doings that are no failure.
namespace tolvex {

// "Local ports 5000 and 5001 are in use; sending from port 40321 instead."; empty when the binding
// got a port that was asked for.
[[nodiscard]] std::string LocalPortNotice(const LocalBinding& binding);

// "2 one-time messages were not sent: the remote host changed from "a" to "b" before its address
// was known."
[[nodiscard]] std::string DroppedSendsNotice(const DroppedSends& dropped);

}  // namespace tolvex
