// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <QVariant>
#include <cstddef>
#include <optional>
#include <vector>

namespace tolvex {

// A loopback socket standing in for the remote host, with a receive buffer as large as the system
// allows. Waiting for a datagram keeps the event loop turning, so a window's timer sends meanwhile.
class Receiver {
 public:
  explicit Receiver(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
      : address_(address) {
    bound_ = socket_.bind(address, 0, QAbstractSocket::DontShareAddress);
    socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(8 << 20));
  }
  [[nodiscard]] bool Bound() const { return bound_; }
  [[nodiscard]] quint16 Port() const { return socket_.localPort(); }

  // The next datagram, or nothing when none arrives within waitMs.
  std::optional<QNetworkDatagram> Next(int waitMs = 2000) {
    if (!QTest::qWaitFor([this] { return socket_.hasPendingDatagrams(); }, waitMs))
      return std::nullopt;
    QNetworkDatagram datagram = socket_.receiveDatagram();
    if (!datagram.isValid())
      return std::nullopt;
    return datagram;
  }

  // Up to count datagrams, fewer when nothing more arrives within waitMs.
  std::vector<QNetworkDatagram> Read(std::size_t count, int waitMs = 2000) {
    std::vector<QNetworkDatagram> got;
    while (got.size() < count) {
      auto datagram = Next(waitMs);
      if (!datagram)
        break;
      got.push_back(std::move(*datagram));
    }
    return got;
  }

  // Every datagram that came before a marker sent now from a socket of the test's own: on loopback
  // a datagram sent earlier is queued earlier, so nothing more can be on its way (no waiting out a
  // silence). Empty when the marker never arrives, with a test failure.
  std::vector<QByteArray> UntilMarker() {
    static const QByteArray kMarker = QByteArrayLiteral("marker: nothing after this");
    QUdpSocket marker;
    marker.writeDatagram(kMarker, address_, Port());
    std::vector<QByteArray> before;
    for (int i = 0; i < 100000; ++i) {
      const auto datagram = Next();
      if (!datagram) {
        ADD_FAILURE() << "the marker never arrived";
        return {};
      }
      if (datagram->data() == kMarker)
        return before;
      before.push_back(datagram->data());
    }
    ADD_FAILURE() << "no marker among 100000 datagrams";
    return {};
  }

 private:
  QHostAddress address_;
  QUdpSocket socket_;
  bool bound_ = false;
};

// A port that was free a moment ago and that nobody listens on now.
inline quint16 ClosedPort() {
  Receiver gone;
  return gone.Bound() ? gone.Port() : 0;
}

}  // namespace tolvex
