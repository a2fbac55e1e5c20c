// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

#include "traffic/run_display.h"

namespace tolvex {

// Whether text converts as the run converts the setting of box: the conversions Start, the tick
// and the meter apply to it, after dropping the white space around it as the run does, without
// their range checks (a negative size converts; it fails later, at its step). The fill character
// converts whatever it holds.
[[nodiscard]] bool Converts(Box box, std::string_view text);

}  // namespace tolvex
