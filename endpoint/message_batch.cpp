// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/message_batch.h"

#include <algorithm>
#include <cstddef>

#include "endpoint/system_send.h"

#ifdef __linux__
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#endif

namespace tolvex {

MessageBatch::Outcome MessageBatch::Send(std::intptr_t descriptor,
                                         std::span<const std::string_view> datagrams,
                                         const sockaddr* to, std::uint32_t toLength) noexcept {
  Outcome outcome;
#ifdef __linux__
  const auto socket = static_cast<int>(descriptor);
  std::array<mmsghdr, kMostPerCall> messages{};
  std::array<iovec, kMostPerCall> parts{};
  const std::size_t total = datagrams.size();
  std::size_t done = 0;
  while (done < total) {
    const std::size_t count = std::min<std::size_t>(total - done, kMostPerCall);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view datagram = datagrams[done + i];
      parts[i] = {const_cast<char*>(datagram.data()), datagram.size()};
      msghdr& header = messages[i].msg_hdr;
      header = {};
      header.msg_name = const_cast<sockaddr*>(to);
      header.msg_namelen = toLength;
      header.msg_iov = &parts[i];
      header.msg_iovlen = 1;
    }
    const SendResult result = SendMessages(socket, messages.data(), static_cast<unsigned>(count));
    if (result.sent <= 0) {
      outcome.code = result.code;
      break;
    }
    // A call that sent some drops the error of the first it did not: the next call starts there,
    // and sends it or says why not (a full link waits; anything else goes singly).
    done += static_cast<std::size_t>(result.sent);
  }
  outcome.sent = static_cast<std::int32_t>(done);
#elif defined(_WIN32)
  // A sendto each, up to the first the system refuses.
  for (const std::string_view datagram : datagrams) {
    if (::sendto(static_cast<SOCKET>(descriptor), datagram.data(),
                 static_cast<int>(datagram.size()), 0, to,
                 static_cast<int>(toLength)) == SOCKET_ERROR) {
      outcome.code = WSAGetLastError();
      break;
    }
    ++outcome.sent;
  }
#else
  static_cast<void>(descriptor);
  static_cast<void>(datagrams);
  static_cast<void>(to);
  static_cast<void>(toLength);
#endif
  return outcome;
}

}  // namespace tolvex
