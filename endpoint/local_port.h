// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tolvex {

// Where the endpoint ended up bound, as facts; the window words them.
struct LocalBinding {
  std::int32_t port = 0;            // bound on
  std::vector<std::int32_t> taken;  // tried first and found in use, in order
  bool systemPicked = false;        // none of the ports asked for could be had
};

// The fall-back of the load's set-up, also used when a send finds the socket closed: the preferred
// port; when that is taken, the next one; when that is taken too (or there is none), a port the
// system picks. tryBind(port) binds and says whether it could (false: taken, 10048; any other
// failure throws tolvex::Error); bindAny() binds on a port of the system's choice and returns it.
LocalBinding BindFallingBack(std::int32_t preferred,
                             const std::function<bool(std::int32_t)>& tryBind,
                             const std::function<std::int32_t()>& bindAny);

}  // namespace tolvex
