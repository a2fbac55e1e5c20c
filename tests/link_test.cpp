// SPDX-License-Identifier: GPL-3.0-or-later
// Runs over a real link (veth_link.h), where a datagram stays charged to the socket until the link
// has taken it: a run faster than the link must take the link's pace, never fail a tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "endpoint/udp_endpoint.h"
#include "tests/veth_link.h"
#include "traffic/error.h"

namespace tolvex {
namespace {

using veth::Link;

// The fixture itself: a datagram crosses to the peer; with the link down, a send fails on the
// unreachable route instead of finding another way out.
TEST(VethLink, CarriesDatagramsToThePeerAndNowhereWhenDown) {
  std::string why;
  const auto link = Link::Make({}, why);
  if (!link)
    GTEST_SKIP() << why;
  const auto receiver = link->MakeReceiver();
  ASSERT_NE(receiver, nullptr);
  UdpEndpoint endpoint;
  endpoint.SetLocalPort(0);
  endpoint.SetRemoteHost(Link::kPeer);
  endpoint.SetRemotePort(receiver->Port());
  endpoint.Bind();
  endpoint.SendData("FFFF");
  EXPECT_EQ(receiver->WaitFor(1), 1);
  EXPECT_EQ(receiver->Sizes(), std::vector<std::uint16_t>{4});

  ASSERT_EQ(link->SetUp(false), "");
  EXPECT_THROW(endpoint.SendData("FFFF"), Error);
  EXPECT_EQ(receiver->WaitFor(2, 300), 1);
}

}  // namespace
}  // namespace tolvex
