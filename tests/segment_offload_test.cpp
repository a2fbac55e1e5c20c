// SPDX-License-Identifier: GPL-3.0-or-later
// Offloaded sends on the real socket: what the system refuses and what is remembered of it, the
// endpoint's batches as they arrive, and a whole run at interval 0 counted at the receiver.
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

#include "endpoint/udp_endpoint.h"
#include "tests/traffic_fakes.h"
#include "traffic/traffic_run.h"

#ifdef __linux__
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tolvex {
namespace {

#ifdef __linux__
constexpr bool kOffloads = true;
#else
constexpr bool kOffloads = false;
#endif

// A loopback socket standing in for the remote host, with a receive buffer as large as the system
// allows. Reads what has arrived without waiting, or waits for what is due.
class Receiver {
 public:
  explicit Receiver(const QHostAddress& address) {
    bound_ = socket_.bind(address, 0, QAbstractSocket::DontShareAddress);
    socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(8 << 20));
  }
  [[nodiscard]] bool bound() const { return bound_; }
  [[nodiscard]] std::int32_t port() const { return socket_.localPort(); }

  // Reads until count datagrams have come since the last call, or nothing arrives for waitMs.
  std::vector<QNetworkDatagram> Read(std::size_t count, int waitMs = 2000) {
    std::vector<QNetworkDatagram> got;
    while (got.size() < count) {
      if (!socket_.hasPendingDatagrams() && !socket_.waitForReadyRead(waitMs))
        break;
      QNetworkDatagram datagram = socket_.receiveDatagram();
      if (datagram.isValid())
        got.push_back(std::move(datagram));
    }
    return got;
  }

 private:
  QUdpSocket socket_;
  bool bound_ = false;
};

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
      {ENOBUFS, Refusal::NotTheOffload},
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
  EXPECT_FALSE(offload.Send(tcp, data, 4, address, sizeof to));
  EXPECT_EQ(offload.Segments(1, 64, 65507, largest), 0);
  offload.Forget();
  EXPECT_EQ(offload.Segments(1, 64, 65507, largest), 64);
  ::close(tcp);

  const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(udp, 0);
  const int on = 1;
  ASSERT_EQ(::setsockopt(udp, SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
  EXPECT_FALSE(offload.Send(udp, data, 4, address, sizeof to));
  EXPECT_EQ(offload.Segments(8, 64, 65507, largest), 0);
  EXPECT_EQ(offload.Segments(100, 64, 65507, largest), 0);
  EXPECT_EQ(offload.Segments(7, 64, 65507, largest), 64);
  offload.Forget();
  EXPECT_EQ(offload.Segments(8, 64, 65507, largest), 64);
  ::close(udp);
}
#endif

TEST(UdpEndpointBatch, ABatchArrivesAsSeparateDatagramsOnEitherSocketFamily) {
  Receiver receiver4{QHostAddress(QHostAddress::LocalHost)};
  Receiver receiver6{QHostAddress(QHostAddress::LocalHostIPv6)};
  ASSERT_TRUE(receiver4.bound());
  const struct {
    const char* name;
    const char* host;
    bool ipv4Only;
    const char* text;
    std::int32_t most;
    std::int32_t sent;  // where the system offloads
    const char* wire;
  } cases[] = {
      {"IPv4", "127.0.0.1", false, "FFFFFFFF", 64, 64, "FFFFFFFF"},
      {"IPv4 socket", "127.0.0.1", true, "FFFFFFFF", 64, 64, "FFFFFFFF"},
      {"v4-mapped", "::ffff:127.0.0.1", false, "FFFFFFFF", 5, 5, "FFFFFFFF"},
      {"IPv6", "::1", false, "FFFFFFFF", 64, 64, "FFFFFFFF"},
      // SendData says why (10047): a batch only declines.
      {"IPv6 on an IPv4 socket", "::1", true, "FFFFFFFF", 64, 0, ""},
      {"Latin-1 bytes on the wire", "127.0.0.1", false, "\xC3\xA9\xC3\xA9", 3, 3, "\xE9\xE9"},
      {"empty", "127.0.0.1", false, "", 64, 0, ""},
      {"one asked", "127.0.0.1", false, "F", 1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool toIPv6 = std::string(c.host) == "::1";
    if (toIPv6 && !receiver6.bound()) {
      std::printf("no IPv6 loopback: %s skipped\n", c.name);
      continue;
    }
    Receiver& receiver = toIPv6 ? receiver6 : receiver4;
    UdpEndpoint endpoint;
    endpoint.SetLocalPort(0);
    endpoint.OpenIPv4Only(c.ipv4Only);
    endpoint.SetRemoteHost(c.host);
    endpoint.SetRemotePort(receiver.port());
    // Unbound, a batch declines: the single send binds, as it always has.
    EXPECT_EQ(endpoint.SendBatch(c.text, c.most), 0);
    endpoint.Bind();
    const std::int32_t sent = endpoint.SendBatch(c.text, c.most);
    EXPECT_EQ(sent, kOffloads ? c.sent : 0);
    if (toIPv6 && c.ipv4Only)
      continue;  // this socket cannot reach the receiver at all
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
}

// Counts the batches on their way to the endpoint.
class CountingSender final : public DatagramSender {
 public:
  explicit CountingSender(UdpEndpoint& e) : endpoint(e) {}
  void SendData(std::string_view text) override { endpoint.SendData(text); }
  std::size_t MaxPayload() override { return endpoint.MaxPayload(); }
  bool AwaitingAddress() const override { return endpoint.AwaitingAddress(); }
  std::int32_t SendBatch(std::string_view text, std::int32_t most) override {
    const std::int32_t sent = endpoint.SendBatch(text, most);
    batched += sent;
    return sent;
  }
  std::uint64_t RemarkVersion() const override { return endpoint.RemarkVersion(); }
  std::string Remark() const override { return endpoint.Remark(); }
  UdpEndpoint& endpoint;
  std::int64_t batched = 0;
};

// The run as the window drives it at interval 0, with the real endpoint: every datagram arrives,
// no more, each of the size set, and on Linux most of them went out in batches.
TEST(UdpEndpointBatch, AFiniteRunAtIntervalZeroDeliversExactlyItsTotal) {
  Receiver receiver{QHostAddress(QHostAddress::LocalHost)};
  ASSERT_TRUE(receiver.bound());
  UdpEndpoint endpoint;
  endpoint.SetLocalPort(0);
  endpoint.SetRemoteHost("127.0.0.1");
  endpoint.SetRemotePort(receiver.port());
  endpoint.Bind();

  CountingSender sender(endpoint);

  fakes::Display display;
  fakes::Timer timer;
  RandomSource random;
  SteadyCounter counter;
  TrafficRun run(display, timer, sender, random, counter);
  fakes::CommitStartSettings(run);
  run.Commit(Box::TotalPackets, "10000");
  run.Commit(Box::ISconst, "0");
  run.CaptureFrequency();
  run.Start();

  std::int64_t received = 0;
  std::int64_t wrong = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (timer.enabled && std::chrono::steady_clock::now() < deadline) {
    run.Tick();
    // Read what this firing sent before the next: the receiving socket never has to hold more.
    const std::int64_t due = run.Ticks() - received;
    for (const QNetworkDatagram& d : receiver.Read(static_cast<std::size_t>(due))) {
      ++received;
      wrong += d.data() == QByteArray(8, 'F') ? 0 : 1;
    }
  }
  EXPECT_EQ(run.State(), RunState::Stopped);
  EXPECT_EQ(run.Ticks(), 10000);
  EXPECT_EQ(run.FailedTicks(), 0);
  EXPECT_EQ(display.barValue, 10000.0f);
  endpoint.SendData("marker");
  const std::vector<QNetworkDatagram> last = receiver.Read(1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last.front().data(), QByteArray("marker"));
  EXPECT_EQ(received, 10000);
  EXPECT_EQ(wrong, 0);
  if (kOffloads) {
    EXPECT_GT(sender.batched, 9000);
  }
}

// Nobody listening on the port: every report for a batch would refuse the batch after it. The run
// keeps sending in batches without a failed tick, and the lamp's tooltip counts the reports as
// they come (it follows them once a second).
TEST(UdpEndpointBatch, NobodyListeningKeepsTheBatchesGoingAndTheTooltipCounting) {
  if (!kOffloads)
    GTEST_SKIP() << "no offloaded batches on this system";
  std::uint16_t closed = 0;
  {
    Receiver gone{QHostAddress(QHostAddress::LocalHost)};  // free a moment ago, closed again now
    ASSERT_TRUE(gone.bound());
    closed = static_cast<std::uint16_t>(gone.port());
  }
  UdpEndpoint endpoint;
  endpoint.SetLocalPort(0);
  endpoint.SetRemoteHost("127.0.0.1");
  endpoint.SetRemotePort(closed);
  endpoint.Bind();
  CountingSender sender(endpoint);
  fakes::Display display;
  fakes::Timer timer;
  RandomSource random;
  SteadyCounter counter;
  TrafficRun run(display, timer, sender, random, counter);
  fakes::CommitStartSettings(run);
  run.Commit(Box::TotalPackets, "-1");
  run.Commit(Box::ISconst, "0");
  run.CaptureFrequency();
  run.Start();

  const std::string prefix =
      "\"127.0.0.1\" reports nothing listening on port " + std::to_string(closed) + ", ";
  const auto reported = [&]() -> std::int64_t {
    if (display.trouble.rfind(prefix, 0) != 0)
      return 0;
    return std::stoll(display.trouble.substr(prefix.size()));
  };
  // Until the tooltip has shown a count and then a higher one, a second or so; bounded.
  std::int64_t first = 0;
  std::int64_t batchedAtFirst = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && (first == 0 || reported() <= first)) {
    run.Tick();
    if (first == 0 && reported() > 0) {
      first = reported();
      batchedAtFirst = sender.batched;
    }
  }
  EXPECT_GT(first, 0) << display.trouble;
  EXPECT_GT(reported(), first) << display.trouble;
  // Batches went on after the reports began, and nothing failed.
  EXPECT_GT(sender.batched, batchedAtFirst + 1000);
  EXPECT_EQ(run.FailedTicks(), 0);
  EXPECT_EQ(run.State(), RunState::Running);
}

}  // namespace
}  // namespace tolvex
