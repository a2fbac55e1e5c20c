// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/destination_text.h"

#include "endpoint/ports.h"
#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

std::string NotAPort(std::string_view text) {
  return QuoteText(text) + " is not a port (" + PortRange() + ")";
}

// Digits, dots and hexadecimal letters, starting with a digit: what a system would read as an
// IPv4 number in one of its legacy forms ("70000", "0x10", "0.5", "1.2.3"), not as a name.
bool LooksNumeric(std::string_view host) {
  if (host.empty() || host.front() < '0' || host.front() > '9')
    return false;
  for (const char c : host) {
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X';
    if (!(c >= '0' && c <= '9') && c != '.' && !hex)
      return false;
  }
  return true;
}

// Four decimal numbers from 0 to 255, dot-separated, with no leading zeros that could be octal.
bool IsDottedQuad(std::string_view host) {
  int parts = 0;
  while (true) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0'))
      return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9')
        return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255)
      return false;
    ++parts;
    if (dot == std::string_view::npos)
      break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

}  // namespace

PortReading ReadPortText(std::string_view text) {
  text = TrimSpace(text);
  if (text.empty())
    return {std::nullopt, "Type a port number (" + PortRange() + ")"};
  std::int32_t port = 0;
  try {
    port = TextToLong(text);
  } catch (const Error& e) {
    if (e.number() == errc::Overflow)
      return {std::nullopt, NotAPort(text)};
    return {std::nullopt, QuoteText(text) + " is not a number"};
  }
  if (!IsPort(port))
    return {std::nullopt, NotAPort(text)};
  return {port, {}};
}

HostReading ReadHostText(std::string_view text) {
  std::string_view host = TrimSpace(text);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty())
    return {std::nullopt, "Type a host name or address"};
  // A pasted bell or escape would otherwise go to the resolver, and into messages, as it stands.
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return {std::nullopt, "The host contains a control character (code " + LongToText(byte) +
                                "); type it without it"};
    }
  }
  // A port typed into the host box must not send to a stray address.
  if (LooksNumeric(host) && !IsDottedQuad(host)) {
    return {std::nullopt, QuoteText(host) +
                              " is not an IPv4 address (four numbers from 0 to 255 with dots "
                              "between them)"};
  }
  return {std::string(host), {}};
}

}  // namespace tolvex
