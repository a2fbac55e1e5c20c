// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tolvex {

// The first selected option of a group, tested in the order Constant, Uniform, Exponential.
enum class Distribution { Constant, Uniform, Exponential, None };

}  // namespace tolvex
