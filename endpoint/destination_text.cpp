// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/destination_text.h"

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

}  // namespace tolvex
