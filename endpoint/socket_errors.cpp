// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/socket_errors.h"

#include <QUdpSocket>
#include <cerrno>

#include "traffic/error.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

namespace tolvex {

namespace {

// Every cause the program tells apart, with its number and its words: one table for all platforms.
enum class Cause {
  NetworkUnreachable,
  HostUnreachable,
  AccessDenied,
  AddressNotAvailable,
  FamilyNotSupported,
  NoBufferSpace,
  NetworkDown,
  AddressInUse,
  SendBufferFull,
  TooLarge,
  ConnectionReset,
  UnknownSendFailure,
  OperationNotSupported,
  NoSocketResources,
};

struct Reason {
  Cause cause;
  int number;
  const char* reason;
};

// Where Qt words a cause itself, these are Qt's words, so a send that bypasses writeDatagram reads
// as writeDatagram's failure would.
constexpr Reason kReasons[] = {
    {Cause::NetworkUnreachable, errc::NetworkUnreachable, "the network is unreachable"},
    {Cause::HostUnreachable, errc::HostUnreachable, "the host is unreachable"},
    {Cause::AccessDenied, errc::AccessDenied, "permission denied"},
    {Cause::AddressNotAvailable, errc::AddressNotAvailable, "the address is not available"},
    {Cause::FamilyNotSupported, errc::AddressFamilyNotSupported,
     "the address family is not supported"},
    {Cause::NoBufferSpace, errc::NoBufferSpace, "the system is out of buffer space"},
    {Cause::NetworkDown, errc::NetworkDown, "the network is down"},
    {Cause::AddressInUse, errc::AddressInUse, "the address is in use"},
    // A full send buffer: Qt reports a temporary error, and the datagram is not sent.
    {Cause::SendBufferFull, errc::NetworkDown, "Unable to send a datagram"},
    {Cause::TooLarge, errc::MessageTooLong, "the datagram is too large"},
    {Cause::ConnectionReset, errc::NetworkDown, "The remote host closed the connection"},
    {Cause::UnknownSendFailure, errc::NetworkUnreachable, "Unable to send a message"},
    {Cause::OperationNotSupported, errc::AddressFamilyNotSupported,
     "the operation is not supported on this system"},
    {Cause::NoSocketResources, errc::NoBufferSpace, "the system is out of socket resources"},
};

Failure Told(Cause cause) {
  for (const Reason& r : kReasons) {
    if (r.cause == cause)
      return {r.number, r.reason};
  }
  return {errc::NetworkDown, "unknown socket failure"};
}

struct Code {
  int code;
  Cause cause;
};

// Each platform's codes for the causes any socket call may meet.
#ifdef _WIN32
constexpr Code kSystemCodes[] = {
    {WSAENETUNREACH, Cause::NetworkUnreachable},
    {WSAEHOSTUNREACH, Cause::HostUnreachable},
    {WSAEACCES, Cause::AccessDenied},
    {WSAEADDRNOTAVAIL, Cause::AddressNotAvailable},
    {WSAEAFNOSUPPORT, Cause::FamilyNotSupported},
    {WSAENOBUFS, Cause::NoBufferSpace},
    {WSAENETDOWN, Cause::NetworkDown},
    {WSAEADDRINUSE, Cause::AddressInUse},
};
// And those a send alone tells of.
constexpr Code kSendCodes[] = {
    {WSAEWOULDBLOCK, Cause::SendBufferFull},
    {WSAEMSGSIZE, Cause::TooLarge},
    {WSAECONNRESET, Cause::ConnectionReset},
};
#else
constexpr Code kSystemCodes[] = {
    {ENETUNREACH, Cause::NetworkUnreachable},
    {EHOSTUNREACH, Cause::HostUnreachable},
    {EACCES, Cause::AccessDenied},
    {EPERM, Cause::AccessDenied},
    {EADDRNOTAVAIL, Cause::AddressNotAvailable},
    {EAFNOSUPPORT, Cause::FamilyNotSupported},
    {ENOBUFS, Cause::NoBufferSpace},
    {ENOMEM, Cause::NoBufferSpace},
    {ENETDOWN, Cause::NetworkDown},
    {EADDRINUSE, Cause::AddressInUse},
};
constexpr Code kSendCodes[] = {
    {EAGAIN, Cause::SendBufferFull},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, Cause::SendBufferFull},
#endif
    {EMSGSIZE, Cause::TooLarge},
    {ECONNRESET, Cause::ConnectionReset},
};
#endif

template <std::size_t N>
std::optional<Cause> Find(const Code (&codes)[N], int code) {
  for (const Code& c : codes) {
    if (c.code == code)
      return c.cause;
  }
  return std::nullopt;
}

int LastSystemCode() noexcept {
#ifdef _WIN32
  return WSAGetLastError();
#else
  return errno;
#endif
}

}  // namespace

std::optional<Failure> FromSystemCode(int code) {
  if (const auto cause = Find(kSystemCodes, code))
    return Told(*cause);
  return std::nullopt;
}

Failure FromSendCode(int code) {
  if (const auto cause = Find(kSendCodes, code))
    return Told(*cause);
  if (auto known = FromSystemCode(code))
    return *known;
  return Told(Cause::UnknownSendFailure);
}

Failure ClassifySocketError(const QUdpSocket& socket) {
  switch (socket.error()) {
    case QAbstractSocket::SocketAccessError:
      return Told(Cause::AccessDenied);
    case QAbstractSocket::AddressInUseError:
      return Told(Cause::AddressInUse);
    case QAbstractSocket::SocketAddressNotAvailableError:
      return Told(Cause::AddressNotAvailable);
    case QAbstractSocket::NetworkError:
      // The system's own reason, where Qt folds several into one NetworkError.
      if (const auto known = FromSystemCode(LastSystemCode()))
        return *known;
      return {errc::NetworkUnreachable, socket.errorString().toStdString()};
    case QAbstractSocket::DatagramTooLargeError:
      return Told(Cause::TooLarge);
    case QAbstractSocket::UnsupportedSocketOperationError:
      return Told(Cause::OperationNotSupported);
    case QAbstractSocket::SocketResourceError:
      return Told(Cause::NoSocketResources);
    default:
      return {errc::NetworkDown, socket.errorString().toStdString()};
  }
}

}  // namespace tolvex
