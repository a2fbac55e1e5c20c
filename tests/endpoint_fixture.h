// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the endpoint's socket tests share: a receiver to aim at, and a way to see what a step threw.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <string>
#include <string_view>

#include "endpoint/udp_endpoint.h"
#include "tests/error_outcome.h"
#include "tests/loopback_receiver.h"
#include "traffic/error.h"

namespace tolvex {

inline QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// After a failed send: the next datagram to reach receiver must be a marker the endpoint sends now,
// so the failure sent nothing.
inline void ExpectNothingSentBefore(UdpEndpoint& endpoint, Receiver& receiver) {
  endpoint.SetRemotePort(receiver.Port());
  endpoint.SendData("marker");
  const auto next = receiver.Next();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->data(), QByteArray("marker"));
}

// An endpoint on a system-chosen local port, aimed at a receiver on 127.0.0.1.
class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(receiver_.Bound());
    endpoint_.SetLocalPort(0);
    endpoint_.SetRemoteHost("127.0.0.1");
    endpoint_.SetRemotePort(receiver_.Port());
  }

  Receiver receiver_;
  UdpEndpoint endpoint_;
};

}  // namespace tolvex
