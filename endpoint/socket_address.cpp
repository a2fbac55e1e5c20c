// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/socket_address.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QString>
#include <cstring>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace tolvex {

SocketAddress ToSocketAddress(const QHostAddress& address, quint16 port, bool ipv4Socket) {
  SocketAddress to;
  if (ipv4Socket) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(address.toIPv4Address());
    std::memcpy(&to.storage, &v4, sizeof v4);
    to.length = sizeof v4;
    return to;
  }
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  const Q_IPV6ADDR bytes = address.toIPv6Address();  // IPv4: the v4-mapped form
  static_assert(sizeof bytes == sizeof v6.sin6_addr);
  std::memcpy(&v6.sin6_addr, &bytes, sizeof bytes);
  if (const QString scope = address.scopeId(); !scope.isEmpty()) {
    bool numeric = false;
    const uint index = scope.toUInt(&numeric);
    v6.sin6_scope_id = numeric ? index : QNetworkInterface::interfaceIndexFromName(scope);
  }
  std::memcpy(&to.storage, &v6, sizeof v6);
  to.length = sizeof v6;
  return to;
}

}  // namespace tolvex
