// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

class QHostAddress;

namespace tolvex {

// A destination as the system's sendto takes it.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  [[nodiscard]] const sockaddr* Address() const noexcept {
    return reinterpret_cast<const sockaddr*>(&storage);
  }
};

// address:port in the socket's family, as Qt builds it for writeDatagram: an AF_INET6 socket (the
// dual-stack one) takes IPv4 destinations v4-mapped, and a scope such as "eth0" or "2" becomes the
// interface index.
SocketAddress ToSocketAddress(const QHostAddress& address, quint16 port, bool ipv4Socket);

}  // namespace tolvex
