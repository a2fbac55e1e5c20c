// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/system_send.h"

#include <cerrno>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tolvex {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // as Qt sends: a socket error never raises SIGPIPE
#else
constexpr int kSendFlags = 0;
#endif

}  // namespace

SendResult SendDatagram(std::intptr_t descriptor, std::string_view data,
                        const SocketAddress& to) noexcept {
#ifdef _WIN32
  const int result = ::sendto(static_cast<SOCKET>(descriptor), data.data(),
                              static_cast<int>(data.size()), kSendFlags, to.Address(), to.length);
  if (result == SOCKET_ERROR)
    return {-1, WSAGetLastError()};
  return {result, 0};
#else
  long result = 0;
  do {
    // The system call itself. The C library's sendto is also a thread cancellation point, and
    // entering and leaving that state cost more than our whole tick at interval 0; nothing here is
    // ever cancelled.
#ifdef SYS_sendto
    result = ::syscall(SYS_sendto, static_cast<int>(descriptor), data.data(), data.size(),
                       kSendFlags, to.Address(), to.length);
#else
    result = ::sendto(static_cast<int>(descriptor), data.data(), data.size(), kSendFlags,
                      to.Address(), to.length);
#endif
  } while (result < 0 && errno == EINTR);
  if (result < 0)
    return {-1, errno};
  return {result, 0};
#endif
}

#ifdef __linux__
SendResult SendMessage(int descriptor, const msghdr& message) noexcept {
  long result = 0;
  do {
    // The system call itself, as for single datagrams.
#ifdef SYS_sendmsg
    result = ::syscall(SYS_sendmsg, descriptor, &message, kSendFlags);
#else
    result = ::sendmsg(descriptor, &message, kSendFlags);
#endif
  } while (result < 0 && errno == EINTR);
  if (result < 0)
    return {-1, errno};
  return {result, 0};
}

SendResult SendMessages(int descriptor, mmsghdr* messages, unsigned count) noexcept {
  long result = 0;
  do {
#ifdef SYS_sendmmsg
    result = ::syscall(SYS_sendmmsg, descriptor, messages, count, kSendFlags);
#else
    result = ::sendmmsg(descriptor, messages, count, kSendFlags);
#endif
  } while (result < 0 && errno == EINTR);
  if (result < 0)
    return {-1, errno};
  return {result, 0};
}
#endif

bool RefusedForEarlierReport(int code) noexcept {
#ifdef _WIN32
  return code == WSAECONNRESET;
#elif defined(__linux__)
  return code == ECONNREFUSED;
#else
  static_cast<void>(code);
  return false;
#endif
}

}  // namespace tolvex
