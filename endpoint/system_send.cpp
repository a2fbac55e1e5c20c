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

#ifndef _WIN32
// Makes a send call again while a signal interrupts it, and reads its result.
template <typename Call>
SendResult UntilNotInterrupted(Call call) noexcept {
  long result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  if (result < 0)
    return {-1, errno};
  return {result, 0};
}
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
  // The system call itself. The C library's sendto is also a thread cancellation point, and
  // entering and leaving that state cost more than our whole tick at interval 0; nothing here is
  // ever cancelled.
  return UntilNotInterrupted([&]() -> long {
#ifdef SYS_sendto
    return ::syscall(SYS_sendto, static_cast<int>(descriptor), data.data(), data.size(), kSendFlags,
                     to.Address(), to.length);
#else
    return ::sendto(static_cast<int>(descriptor), data.data(), data.size(), kSendFlags,
                    to.Address(), to.length);
#endif
  });
#endif
}

#ifdef __linux__
SendResult SendMessage(int descriptor, const msghdr& message) noexcept {
  // The system call itself, as for single datagrams.
  return UntilNotInterrupted([&]() -> long {
#ifdef SYS_sendmsg
    return ::syscall(SYS_sendmsg, descriptor, &message, kSendFlags);
#else
    return ::sendmsg(descriptor, &message, kSendFlags);
#endif
  });
}

SendResult SendMessages(int descriptor, mmsghdr* messages, unsigned count) noexcept {
  return UntilNotInterrupted([&]() -> long {
#ifdef SYS_sendmmsg
    return ::syscall(SYS_sendmmsg, descriptor, messages, count, kSendFlags);
#else
    return ::sendmmsg(descriptor, messages, count, kSendFlags);
#endif
  });
}
#endif

bool MayBeRefusedForReport(int code) noexcept {
#ifdef _WIN32
  return code == WSAECONNRESET || code == WSAEHOSTUNREACH || code == WSAENETUNREACH;
#elif defined(__linux__)
  return code == ECONNREFUSED || code == EHOSTUNREACH || code == ENETUNREACH || code == EACCES ||
         code == EMSGSIZE;
#else
  static_cast<void>(code);
  return false;
#endif
}

std::optional<ReportKind> ReportKindOfRefusal(int code) noexcept {
#ifdef _WIN32
  switch (code) {
    case WSAECONNRESET:
      return ReportKind::NothingListening;
    case WSAEHOSTUNREACH:
      return ReportKind::HostUnreachable;
    case WSAENETUNREACH:
      return ReportKind::NetworkUnreachable;
    default:
      return std::nullopt;
  }
#else
  static_cast<void>(code);
  return std::nullopt;
#endif
}

}  // namespace tolvex
