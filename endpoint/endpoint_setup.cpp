// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/endpoint_setup.h"

#include "endpoint/udp_endpoint.h"
#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

constexpr std::int32_t kHighestPort = 65535;

// True when bound; false when the port is taken. Other failures throw.
bool TryBind(UdpEndpoint& endpoint, std::int32_t port) {
  endpoint.SetLocalPort(port);
  try {
    endpoint.Bind();
    return true;
  } catch (const Error& e) {
    if (e.number() != errc::AddressInUse)
      throw;
    return false;
  }
}

}  // namespace

LocalBinding BindLocalPort(UdpEndpoint& endpoint, std::int32_t preferred) {
  if (TryBind(endpoint, preferred))
    return {preferred, {}};
  const bool hasNext = preferred < kHighestPort;
  if (hasNext && TryBind(endpoint, preferred + 1))
    return {preferred + 1, {}};

  endpoint.SetLocalPort(0);
  endpoint.Bind();
  const std::int32_t port = endpoint.BoundPort();
  endpoint.SetLocalPort(port);
  std::string taken = hasNext ? "Local ports " + LongToText(preferred) + " and " +
                                    LongToText(preferred + 1) + " are in use"
                              : "Local port " + LongToText(preferred) + " is in use";
  return {port, taken + "; sending from port " + LongToText(port) + " instead."};
}

}  // namespace tolvex
