#include "endpoint/endpoint_setup.h"

#include "endpoint/udp_endpoint.h"
#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

constexpr std::int32_t kHighestPort = 65535;

std::string NotAPort(std::string_view text) {
  return QuoteText(text) + " is not a port (0 to " + LongToText(kHighestPort) + ")";
}

std::string_view Trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos)
    return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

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

PortReading ReadPortText(std::string_view text) {
  if (Trimmed(text).empty())
    return {std::nullopt, "Type a port number (0 to " + LongToText(kHighestPort) + ")"};
  std::int32_t port = 0;
  try {
    port = TextToLong(text);
  } catch (const Error& e) {
    if (e.number() == errc::Overflow)
      return {std::nullopt, NotAPort(text)};
    return {std::nullopt, QuoteText(text) + " is not a number"};
  }
  if (port < 0 || port > kHighestPort)
    return {std::nullopt, NotAPort(text)};
  return {port, {}};
}

HostReading ReadHostText(std::string_view text) {
  std::string_view host = Trimmed(text);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty())
    return {std::nullopt, "Type a host name or address"};
  return {std::string(host), {}};
}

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
