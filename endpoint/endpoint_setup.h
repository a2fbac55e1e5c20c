#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

class UdpEndpoint;

// A remote port as typed: the port, or why the text is none.
struct PortReading {
  std::optional<std::int32_t> port;  // 0 to 65535
  std::string problem;               // set exactly when port is not
};
[[nodiscard]] PortReading ReadPortText(std::string_view text);

// A remote host as typed: the host to use, or why the text is none. Spaces and tabs around it are
// dropped, and an IPv6 address in brackets, as people write it next to a port ("[::1]"), loses
// them.
struct HostReading {
  std::optional<std::string> host;
  std::string problem;  // set exactly when host is not
};
[[nodiscard]] HostReading ReadHostText(std::string_view text);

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
