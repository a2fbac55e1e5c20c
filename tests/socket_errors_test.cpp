// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/socket_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "traffic/error.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace tolvex {
namespace {

// Each platform's own codes for a failed send, told in the program's numbers. On Windows these are
// the Windows Sockets numbers themselves; elsewhere each errno must land on the same one.
TEST(SocketErrors, ASendsSystemCodeGivesTheProgramsNumber) {
#ifdef _WIN32
#define TOLVEX_CODE(posix, windows) windows
#else
#define TOLVEX_CODE(posix, windows) posix
#endif
  const struct {
    int code;
    int number;
  } cases[] = {
      {TOLVEX_CODE(EAGAIN, WSAEWOULDBLOCK), errc::NetworkDown},
      {TOLVEX_CODE(EMSGSIZE, WSAEMSGSIZE), errc::MessageTooLong},
      {TOLVEX_CODE(ECONNRESET, WSAECONNRESET), errc::NetworkDown},
      {TOLVEX_CODE(ENETUNREACH, WSAENETUNREACH), errc::NetworkUnreachable},
      {TOLVEX_CODE(EHOSTUNREACH, WSAEHOSTUNREACH), errc::HostUnreachable},
      {TOLVEX_CODE(EACCES, WSAEACCES), errc::AccessDenied},
      {TOLVEX_CODE(EADDRNOTAVAIL, WSAEADDRNOTAVAIL), errc::AddressNotAvailable},
      {TOLVEX_CODE(EAFNOSUPPORT, WSAEAFNOSUPPORT), errc::AddressFamilyNotSupported},
      {TOLVEX_CODE(ENOBUFS, WSAENOBUFS), errc::NoBufferSpace},
      {TOLVEX_CODE(ENETDOWN, WSAENETDOWN), errc::NetworkDown},
      {TOLVEX_CODE(EADDRINUSE, WSAEADDRINUSE), errc::AddressInUse},
      // A code the program has no number for: as Qt words an unknown send failure.
      {TOLVEX_CODE(ENOTSOCK, WSAENOTSOCK), errc::NetworkUnreachable},
  };
#undef TOLVEX_CODE
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const Failure failure = FromSendCode(c.code);
    EXPECT_EQ(failure.number, c.number);
    EXPECT_FALSE(failure.reason.empty());
  }
}

}  // namespace
}  // namespace tolvex
