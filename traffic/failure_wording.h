// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "traffic/box.h"
#include "traffic/tick_step.h"

// The words a person reads about a run's failures: the tick's message box, the step that failed,
// and the caption by which a message names a box. What happened is FailureRecord's; how it reads
// is here.
namespace tolvex {

// The caption by which a message names a box, as the window labels it; the boxes of a drawn
// quantity share the quantity's ("Inter-Send Time", "Packet Size").
const char* Caption(Box box);

// The design's text of the tick's message box for an error number; the box shows the cause under
// it.
std::string TrapMessage(int number);

// How a failure at a step begins: whether this tick's datagram went out, and what failed
// ("Nothing sent: the send failed:"); the error follows it.
const char* StepWording(TickStep step);

// What the lamp's tooltip says while the run waits for the remote host's address.
inline constexpr const char* kWaitingForAddress =
    "Waiting for the remote host's address: nothing is sent or counted until it is known";

}  // namespace tolvex
