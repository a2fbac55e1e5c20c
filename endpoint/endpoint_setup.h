// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "endpoint/destination_text.h"

namespace tolvex {

class UdpEndpoint;

// Where the endpoint ended up bound, and what the person should be told about it.
struct LocalBinding {
  std::int32_t port = 0;
  std::string notice;  // non-empty when neither preferred port could be had
};

// Binds the endpoint on the preferred local port; when that is taken (10048), on the next one; when
// that is taken too, on a port the system picks, which is then kept as the endpoint's local port
// for later binds. Any other failure throws tolvex::Error and leaves the endpoint unbound.
LocalBinding BindLocalPort(UdpEndpoint& endpoint, std::int32_t preferred);

}  // namespace tolvex
