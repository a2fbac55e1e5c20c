// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/message_batch.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#ifdef __linux__
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#endif

namespace tolvex {

MessageBatch::Outcome MessageBatch::Send(int descriptor,
                                         std::span<const std::string_view> datagrams,
                                         const sockaddr* to, std::uint32_t toLength) noexcept {
  Outcome outcome;
#ifdef __linux__
#ifdef MSG_NOSIGNAL
  constexpr int kFlags = MSG_NOSIGNAL;
#else
  constexpr int kFlags = 0;
#endif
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
    long result = 0;
    do {
      // The system call itself, as for single datagrams: the C library's wrapper is a cancellation
      // point, whose bookkeeping costs more than a datagram's share of the call.
#ifdef SYS_sendmmsg
      result = ::syscall(SYS_sendmmsg, descriptor, messages.data(), count, kFlags);
#else
      result = ::sendmmsg(descriptor, messages.data(), static_cast<unsigned>(count), kFlags);
#endif
    } while (result < 0 && errno == EINTR);
    if (result <= 0) {
      outcome.code = result < 0 ? errno : 0;
      break;
    }
    done += static_cast<std::size_t>(result);
    if (static_cast<std::size_t>(result) < count)
      break;  // the error of the first unsent one is lost; its single send meets it again
  }
  outcome.sent = static_cast<std::int32_t>(done);
#else
  static_cast<void>(descriptor);
  static_cast<void>(datagrams);
  static_cast<void>(to);
  static_cast<void>(toLength);
#endif
  return outcome;
}

}  // namespace tolvex
