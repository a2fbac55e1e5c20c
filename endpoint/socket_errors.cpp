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

int LastSystemCode() noexcept {
#ifdef _WIN32
  return WSAGetLastError();
#else
  return errno;
#endif
}

// The system's own reason for a failed send, where Qt folds several into one NetworkError.
bool FromSystemError(Failure& failure) {
  if (const auto known = FromSystemCode(LastSystemCode())) {
    failure = *known;
    return true;
  }
  return false;
}

}  // namespace

// What a socket call's system error code (errno; WSAGetLastError() on Windows) means, where the
// program has a number of its own for it.
std::optional<Failure> FromSystemCode(int code) {
#ifdef _WIN32
  switch (code) {
    case WSAENETUNREACH:
      return Failure{errc::NetworkUnreachable, "the network is unreachable"};
    case WSAEHOSTUNREACH:
      return Failure{errc::HostUnreachable, "the host is unreachable"};
    case WSAEACCES:
      return Failure{errc::AccessDenied, "permission denied"};
    case WSAEADDRNOTAVAIL:
      return Failure{errc::AddressNotAvailable, "the address is not available"};
    case WSAEAFNOSUPPORT:
      return Failure{errc::AddressFamilyNotSupported, "the address family is not supported"};
    case WSAENOBUFS:
      return Failure{errc::NoBufferSpace, "the system is out of buffer space"};
    case WSAENETDOWN:
      return Failure{errc::NetworkDown, "the network is down"};
    case WSAEADDRINUSE:
      return Failure{errc::AddressInUse, "the address is in use"};
    default:
      return std::nullopt;
  }
#else
  switch (code) {
    case ENETUNREACH:
      return Failure{errc::NetworkUnreachable, "the network is unreachable"};
    case EHOSTUNREACH:
      return Failure{errc::HostUnreachable, "the host is unreachable"};
    case EACCES:
    case EPERM:
      return Failure{errc::AccessDenied, "permission denied"};
    case EADDRNOTAVAIL:
      return Failure{errc::AddressNotAvailable, "the address is not available"};
    case EAFNOSUPPORT:
      return Failure{errc::AddressFamilyNotSupported, "the address family is not supported"};
    case ENOBUFS:
    case ENOMEM:
      return Failure{errc::NoBufferSpace, "the system is out of buffer space"};
    case ENETDOWN:
      return Failure{errc::NetworkDown, "the network is down"};
    case EADDRINUSE:
      return Failure{errc::AddressInUse, "the address is in use"};
    default:
      return std::nullopt;
  }
#endif
}

// A failed sendto on the socket's descriptor, told as writeDatagram's failure of the same cause is
// told by ClassifySocketError (the same numbers, and Qt's own wording where Qt words it).
Failure FromSendCode(int code) {
#ifdef _WIN32
  switch (code) {
    case WSAEWOULDBLOCK:
      // A full send buffer: Qt reports a temporary error, and the datagram is not sent.
      return {errc::NetworkDown, "Unable to send a datagram"};
    case WSAEMSGSIZE:
      return {errc::MessageTooLong, "the datagram is too large"};
    case WSAECONNRESET:
      return {errc::NetworkDown, "The remote host closed the connection"};
    default:
      break;
  }
#else
  switch (code) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      // A full send buffer: Qt reports a temporary error, and the datagram is not sent.
      return {errc::NetworkDown, "Unable to send a datagram"};
    case EMSGSIZE:
      return {errc::MessageTooLong, "the datagram is too large"};
    case ECONNRESET:
      return {errc::NetworkDown, "The remote host closed the connection"};
    default:
      break;
  }
#endif
  if (auto known = FromSystemCode(code))
    return *known;
  return {errc::NetworkUnreachable, "Unable to send a message"};
}

// Must run right after the failing socket call, while the system error is still that call's.
Failure ClassifySocketError(const QUdpSocket& socket) {
  Failure failure{};
  switch (socket.error()) {
    case QAbstractSocket::SocketAccessError:
      return {errc::AccessDenied, "permission denied"};
    case QAbstractSocket::AddressInUseError:
      return {errc::AddressInUse, "the address is in use"};
    case QAbstractSocket::SocketAddressNotAvailableError:
      return {errc::AddressNotAvailable, "the address is not available"};
    case QAbstractSocket::NetworkError:
      if (FromSystemError(failure)) {
        return failure;
      }
      return {errc::NetworkUnreachable, socket.errorString().toStdString()};
    case QAbstractSocket::DatagramTooLargeError:
      return {errc::MessageTooLong, "the datagram is too large"};
    case QAbstractSocket::UnsupportedSocketOperationError:
      return {errc::AddressFamilyNotSupported, "the operation is not supported on this system"};
    case QAbstractSocket::SocketResourceError:
      return {errc::NoBufferSpace, "the system is out of socket resources"};
    default:
      return {errc::NetworkDown, socket.errorString().toStdString()};
  }
}

}  // namespace tolvex
