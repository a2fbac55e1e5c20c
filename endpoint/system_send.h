// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "endpoint/socket_address.h"
#include "traffic/datagram_sender.h"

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

// Whether the system may have refused a send because of a report for an earlier datagram: with
// IP_RECVERR on Linux every ICMP report sets the error the next send fails with (port unreachable
// ECONNREFUSED, host unreachable EHOSTUNREACH, network unreachable ENETUNREACH, prohibited EACCES
// or EHOSTUNREACH, too big EMSGSIZE); Windows tells of a report only by refusing a send
// (WSAECONNRESET for port unreachable, WSAEHOSTUNREACH, WSAENETUNREACH). The same codes also come
// from a send's own failure (no route, a datagram too large): only the reports can tell.
[[nodiscard]] bool MayBeRefusedForReport(int code) noexcept;
// Where the system keeps no queue of reports: what a refusal says, for a code a report causes.
[[nodiscard]] std::optional<ReportKind> ReportKindOfRefusal(int code) noexcept;

// Sends; when the send may have been refused for a report about an earlier datagram, lets
// takeReports(code) take the reports, and sends once more when it says the refusal was a report's.
// A second refusal is the datagram's own failure.
template <typename Send, typename TakeReports>
SendResult SendPastReports(Send send, TakeReports takeReports) {
  SendResult result = send();
  if (result.sent < 0 && MayBeRefusedForReport(result.code) && takeReports(result.code))
    result = send();
  return result;
}

}  // namespace tolvex
