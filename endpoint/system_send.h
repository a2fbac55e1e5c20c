// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>

#include "endpoint/socket_address.h"

#ifdef __linux__
struct msghdr;
struct mmsghdr;
#endif

// The system's send calls as the endpoint makes them: flags, interrupted calls, and the refusal
// that a report for an earlier datagram causes.
namespace tolvex {

// What one send did: the bytes it took, or -1 with the system's error code (errno;
// WSAGetLastError() on Windows).
struct SendResult {
  std::int64_t sent = 0;
  int code = 0;
};

// One datagram through sendto on the socket's descriptor.
SendResult SendDatagram(std::intptr_t descriptor, std::string_view data,
                        const SocketAddress& to) noexcept;

#ifdef __linux__
// A prepared message (an offloaded batch) through sendmsg.
SendResult SendMessage(int descriptor, const msghdr& message) noexcept;
// Prepared messages (datagrams that differ) through sendmmsg: how many went out (in sent), or -1
// with the code when none did.
SendResult SendMessages(int descriptor, mmsghdr* messages, unsigned count) noexcept;
#endif

// Whether the system refused a send because of a report for an earlier datagram ("port
// unreachable": ECONNREFUSED with IP_RECVERR on Linux, WSAECONNRESET on Windows). Nothing went out,
// and it is not this datagram's failure.
[[nodiscard]] bool RefusedForEarlierReport(int code) noexcept;

// Sends; when the send was refused for a report about an earlier datagram, lets takeReports count
// the reports and sends once more.
template <typename Send, typename TakeReports>
SendResult SendPastReports(Send send, TakeReports takeReports) {
  SendResult result = send();
  if (result.sent < 0 && RefusedForEarlierReport(result.code)) {
    takeReports();
    result = send();
  }
  return result;
}

}  // namespace tolvex
