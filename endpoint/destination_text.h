// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the remote host and port boxes are read: plain C++, so they can be fuzzed on their own.
namespace tolvex {

// A remote port as typed, white space around it dropped: the port, or why the text is none.
struct PortReading {
  std::optional<std::int32_t> port;  // 0 to 65535
  std::string problem;               // set exactly when port is not
};
[[nodiscard]] PortReading ReadPortText(std::string_view text);

// A remote host as typed: the host to use, or why the text is none. White space around it is
// dropped, and an IPv6 address in brackets, as people write it next to a port ("[::1]"), loses
// them. A host of digits and dots (or a hexadecimal number) must be a full dotted IPv4 address:
// "70000" or "0x10" would otherwise reach a stray address through the legacy number forms.
struct HostReading {
  std::optional<std::string> host;
  std::string problem;  // set exactly when host is not
};
[[nodiscard]] HostReading ReadHostText(std::string_view text);

}  // namespace tolvex
