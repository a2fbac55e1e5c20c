// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

class QUdpSocket;

// The platform's socket error codes, told in the program's numbers and words.
namespace tolvex {

struct Failure {
  int number;
  std::string reason;
};

// What a socket call's system error code (errno; WSAGetLastError() on Windows) means, where the
// program has a number of its own for it.
std::optional<Failure> FromSystemCode(int code);

// A failed sendto on the socket's descriptor, told as writeDatagram's failure of the same cause is
// told by ClassifySocketError (the same numbers, and Qt's own wording where Qt words it).
Failure FromSendCode(int code);

// Must run right after the failing socket call, while the system error is still that call's.
Failure ClassifySocketError(const QUdpSocket& socket);

}  // namespace tolvex
