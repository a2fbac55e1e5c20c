// SPDX-License-Identifier: GPL-3.0-or-later
// Offloaded sends on the real socket: what the system refuses and what is remembered of it, and the
// endpoint's batches as they arrive.
#include "endpoint/segment_offload.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "endpoint/message_batch.h"
#include "endpoint/udp_endpoint.h"
#include "tests/loopback_receiver.h"

#ifdef __linux__
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tolvex {
namespace {

constexpr bool kOffloads = SegmentOffload::kOnThisSystem;
constexpr bool kSendsEach = MessageBatch::Available();

TEST(SegmentOffload, RefusalsOfTheOffloadAreToldFromFailuresOfTheSend) {
  using Refusal = SegmentOffload::Refusal;
  const struct {
    int code;
    Refusal refusal;
  } cases[] = {
      {EIO, Refusal::AnySize},
      {ENOPROTOOPT, Refusal::AnySize},
      {EOPNOTSUPP, Refusal::AnySize},
      {EINVAL, Refusal::ThisSizeOrLarger},
      {EMSGSIZE, Refusal::ThisSizeOrLarger},
      // What a single datagram would meet as well: sent singly, and told as usual.
      {EAGAIN, Refusal::NotTheOffload},
      {ENOBUFS, Refusal::AnySize},
      {ENETUNREACH, Refusal::NotTheOffload},
      {EPERM, Refusal::NotTheOffload},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(SegmentOffload::Classify(c.code), c.refusal);
  }
}

TEST(SegmentOffload, SegmentsFitTheKernelsLimitOneSendAndOneRoutePacket) {
  const struct {
    std::size_t size;
    std::int32_t most;
    std::size_t largest;
    std::int32_t segments;
  } cases[] = {
      {8, 64, SegmentOffload::kLargestSegmentIPv4, 64},
      {8, 1000, SegmentOffload::kLargestSegmentIPv4, 64},
      {8, 40, SegmentOffload::kLargestSegmentIPv4, 40},
      {8, 2, SegmentOffload::kLargestSegmentIPv4, 2},
      {8, 1, SegmentOffload::kLargestSegmentIPv4, 0},
      {0, 64, SegmentOffload::kLargestSegmentIPv4, 0},      // an empty datagram is no segment
      {1472, 64, SegmentOffload::kLargestSegmentIPv4, 44},  // 44 x 1472 <= 65507
      {1473, 64, SegmentOffload::kLargestSegmentIPv4, 0},
      {1452, 64, SegmentOffload::kLargestSegmentIPv6, 45},
      {1453, 64, SegmentOffload::kLargestSegmentIPv6, 0},
  };
  const SegmentOffload offload;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(offload.Segments(c.size, c.most, 65507, c.largest), kOffloads ? c.segments : 0);
  }
}

#ifdef __linux__
// A real refusal of each kind, kept until the destination changes: a socket that does not know
// the option (a TCP one) refuses every size; a UDP socket told to send without checksums refuses
// segmentation (EINVAL), which counts against that size and larger ones.
TEST(SegmentOffload, RefusalsAreRememberedUntilForgotten) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* address = reinterpret_cast<const sockaddr*>(&to);
  const std::string data(8, 'F');
  const std::size_t largest = SegmentOffload::kLargestSegmentIPv4;

  const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(tcp, 0);
  SegmentOffload offload;
  EXPECT_LT(offload.Send(tcp, data, 4, address, sizeof to).sent, 0);
  EXPECT_EQ(offload.Segments(1, 64, 65507, largest), 0);
  offload.Forget();
  EXPECT_EQ(offload.Segments(1, 64, 65507, largest), 64);
  ::close(tcp);

  const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(udp, 0);
  const int on = 1;
  ASSERT_EQ(::setsockopt(udp, SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
  EXPECT_LT(offload.Send(udp, data, 4, address, sizeof to).sent, 0);
  EXPECT_EQ(offload.Segments(8, 64, 65507, largest), 0);
  EXPECT_EQ(offload.Segments(100, 64, 65507, largest), 0);
  EXPECT_EQ(offload.Segments(7, 64, 65507, largest), 64);
  offload.Forget();
  EXPECT_EQ(offload.Segments(8, 64, 65507, largest), 64);
  ::close(udp);
}

// Sends one after the other with another payload of the same size, or the same payload in another
// count: each batch carries its own bytes and count.
TEST(SegmentOffload, EachSendCarriesItsOwnPayloadAndCount) {
  Receiver receiver{QHostAddress(QHostAddress::LocalHost)};
  ASSERT_TRUE(receiver.Bound());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(receiver.Port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(udp, 0);
  const struct {
    const char* data;
    std::int32_t count;
  } sends[] = {{"AAAA", 3}, {"BBBB", 3}, {"BBBB", 2}, {"CC", 4}, {"BBBB", 2}};
  SegmentOffload offload;
  std::vector<QByteArray> expected;
  for (const auto& send : sends) {
    ASSERT_GE(
        offload.Send(udp, send.data, send.count, reinterpret_cast<const sockaddr*>(&to), sizeof to)
            .sent,
        0);
    expected.insert(expected.end(), static_cast<std::size_t>(send.count), QByteArray(send.data));
  }
  std::vector<QByteArray> got;
  for (const QNetworkDatagram& d : receiver.Read(expected.size()))
    got.push_back(d.data());
  EXPECT_EQ(got, expected);
  ::close(udp);
}
#endif

struct BatchCase {
  const char* name;
  const char* host;
  bool ipv4Only;
  const char* text;
  std::int32_t most;
  std::int32_t sent;      // where the system offloads
  std::int32_t sentEach;  // where it has no offload and sends each datagram by itself (Windows)
  const char* wire;
};

const BatchCase kBatchCases[] = {
    {"IPv4", "127.0.0.1", false, "FFFFFFFF", 64, 64, 64, "FFFFFFFF"},
    {"IPv4Socket", "127.0.0.1", true, "FFFFFFFF", 64, 64, 64, "FFFFFFFF"},
    {"V4Mapped", "::ffff:127.0.0.1", false, "FFFFFFFF", 5, 5, 5, "FFFFFFFF"},
    {"IPv6", "::1", false, "FFFFFFFF", 64, 64, 64, "FFFFFFFF"},
    // SendData says why (10047): a batch only declines.
    {"IPv6OnAnIPv4Socket", "::1", true, "FFFFFFFF", 64, 0, 0, ""},
    {"Latin1BytesOnTheWire", "127.0.0.1", false, "\xC3\xA9\xC3\xA9", 3, 3, 3, "\xE9\xE9"},
    // The offload takes no empty segments; empty datagrams of their own go, as SendData sends them.
    {"Empty", "127.0.0.1", false, "", 64, 0, 64, ""},
    {"OneAsked", "127.0.0.1", false, "F", 1, 0, 0, ""},
};

class BatchTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchTest, ArrivesAsSeparateDatagrams) {
  const BatchCase& c = GetParam();
  const bool toIPv6 = std::string(c.host) == "::1";
  Receiver receiver{QHostAddress(toIPv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost)};
  if (toIPv6 && !receiver.Bound())
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  ASSERT_TRUE(receiver.Bound());
  UdpEndpoint endpoint;
  endpoint.SetLocalPort(0);
  endpoint.OpenIPv4Only(c.ipv4Only);
  endpoint.SetRemoteHost(c.host);
  endpoint.SetRemotePort(receiver.Port());
  // Unbound, a batch declines: the single send binds, as it always has.
  EXPECT_EQ(endpoint.SendBatch(c.text, c.most), 0);
  endpoint.Bind();
  const std::int32_t sent = endpoint.SendBatch(c.text, c.most);
  EXPECT_EQ(sent, kOffloads ? c.sent : kSendsEach ? c.sentEach : 0);
  if (toIPv6 && c.ipv4Only)
    return;  // this socket cannot reach the receiver at all
  // A marker sent singly after it: everything before it came from the batch.
  endpoint.SendData("marker");
  const std::vector<QNetworkDatagram> got = receiver.Read(static_cast<std::size_t>(sent) + 1);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().data(), QByteArray("marker"));
  ASSERT_EQ(static_cast<std::int32_t>(got.size()) - 1, sent);
  for (std::size_t i = 0; i + 1 < got.size(); ++i) {
    EXPECT_EQ(got[i].data(), QByteArray(c.wire));
    EXPECT_EQ(got[i].senderPort(), endpoint.BoundPort());
  }
}

INSTANTIATE_TEST_SUITE_P(UdpEndpoint, BatchTest, ::testing::ValuesIn(kBatchCases),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tolvex
