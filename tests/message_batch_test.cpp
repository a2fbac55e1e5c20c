// SPDX-License-Identifier: GPL-3.0-or-later
// Datagrams of different sizes handed to the system together: each must arrive as its own datagram,
// in order, with its own bytes, and a refused one must stop the batch where it stands, so that the
// caller's single sends take over exactly there.
#include "endpoint/message_batch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "endpoint/socket_address.h"
#include "endpoint/udp_endpoint.h"
#include "tests/loopback_receiver.h"
#include "tests/traffic_fakes.h"
#include "traffic/traffic_run.h"

#ifdef __linux__
#include <cerrno>
#endif

namespace tolvex {
namespace {

#if defined(__linux__) || defined(_WIN32)

#ifdef _WIN32
constexpr int kTooLargeCode = WSAEMSGSIZE;
constexpr int kNotASocketCode = WSAENOTSOCK;
#else
constexpr int kTooLargeCode = EMSGSIZE;
constexpr int kNotASocketCode = EBADF;
#endif

// The test's receiver (loopback_receiver.h), and a socket of the test's own to send to it from
// through its descriptor.
class Loopback {
 public:
  Loopback() {
    EXPECT_TRUE(sender_.bind(QHostAddress(QHostAddress::LocalHost), 0));
    to_ = ToSocketAddress(QHostAddress(QHostAddress::LocalHost), receiver_.Port(), true);
  }

  [[nodiscard]] std::intptr_t Sender() const { return sender_.socketDescriptor(); }
  [[nodiscard]] const sockaddr* Address() const { return to_.Address(); }
  [[nodiscard]] std::uint32_t Length() const { return static_cast<std::uint32_t>(to_.length); }
  [[nodiscard]] std::uint16_t Port() const { return receiver_.Port(); }

  // What arrived, in order, up to a marker sent now.
  std::vector<std::string> ReadUntilMarker() {
    std::vector<std::string> got;
    for (const QByteArray& datagram : receiver_.UntilMarker())
      got.push_back(datagram.toStdString());
    return got;
  }

 private:
  Receiver receiver_;
  QUdpSocket sender_;
  SocketAddress to_;
};

// Datagrams of the given sizes, each of its own letter, so a swap or a merge shows.
std::vector<std::string> Datagrams(const std::vector<std::size_t>& sizes) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    texts.emplace_back(sizes[i], static_cast<char>('a' + i % 26));
  return texts;
}

TEST(MessageBatch, EachDatagramArrivesWholeAndInOrderUpToTheFirstRefusedOne) {
  // Larger than any IPv4 datagram: the system refuses it as too long.
  static constexpr std::size_t kTooLarge = 70000;
  const struct {
    const char* name;
    std::vector<std::size_t> sizes;
    std::int32_t sent;
    int code;  // of the first datagram not sent
  } cases[] = {
      {"drawn sizes, an empty one among them", {1, 50, 0, 8, 1472, 3, 65507}, 7, 0},
      {"one", {8}, 1, 0},
      {"none", {}, 0, 0},
      // More than one call takes: every datagram still once and in order.
      {"three calls", std::vector<std::size_t>(2 * MessageBatch::kMostPerCall + 5, 8),
       2 * MessageBatch::kMostPerCall + 5, 0},
      {"the first refused", {kTooLarge, 8, 8}, 0, kTooLargeCode},
      // sendmmsg drops the error of a call that sent some: the next call, from it, tells it.
      {"one refused in the middle", {8, 9, kTooLarge, 10}, 2, kTooLargeCode},
      {"refused at the start of the second call",
       [] {
         std::vector<std::size_t> sizes(MessageBatch::kMostPerCall, 5);
         sizes.push_back(kTooLarge);
         sizes.push_back(6);
         return sizes;
       }(),
       MessageBatch::kMostPerCall, kTooLargeCode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loopback loopback;
    const std::vector<std::string> texts = Datagrams(c.sizes);
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    MessageBatch batch;
    const MessageBatch::Outcome outcome =
        batch.Send(loopback.Sender(), views, loopback.Address(), loopback.Length());
    EXPECT_EQ(outcome.sent, c.sent);
    EXPECT_EQ(outcome.code, c.code);
    const std::vector<std::string> sent(texts.begin(), texts.begin() + c.sent);
    EXPECT_EQ(loopback.ReadUntilMarker(), sent);
  }
}

TEST(MessageBatch, ASocketThatCannotSendReportsItsCodeAndSendsNothing) {
  Loopback loopback;
  const std::string text = "FFFFFFFF";
  const std::vector<std::string_view> views{text, text};
  MessageBatch batch;
  const MessageBatch::Outcome outcome =
      batch.Send(-1, views, loopback.Address(), loopback.Length());
  EXPECT_EQ(outcome.sent, 0);
  EXPECT_EQ(outcome.code, kNotASocketCode);
  EXPECT_TRUE(loopback.ReadUntilMarker().empty());
}

TEST(UdpEndpointEach, TextsArriveAsTheirOwnDatagramsUpToTheFirstOneSendDataWouldRefuse) {
  const struct {
    const char* name;
    std::vector<std::string> texts;
    std::int32_t sent;
    std::vector<std::string> wire;
  } cases[] = {
      {"drawn sizes", {"F", std::string(50, 'F'), "", "FFF"}, 4, {}},
      {"one", {"FFFFFFFF"}, 1, {}},
      // One byte per character on the wire, as SendData sends it.
      {"Latin-1 bytes on the wire",
       {"\xC3\xA9", "F", "\xC3\xA9\xC3\xA9"},
       3,
       {"\xE9", "F", "\xE9\xE9"}},
      // SendData says why it cannot go; the batch stops before it.
      {"too long for a datagram", {"F", "FF", std::string(70000, 'F'), "FFF"}, 2, {}},
      {"too long first", {std::string(70000, 'F'), "F"}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loopback loopback;
    UdpEndpoint endpoint;
    endpoint.SetLocalPort(0);
    endpoint.SetRemoteHost("127.0.0.1");
    endpoint.SetRemotePort(loopback.Port());
    const std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
    // Unbound, a batch declines: the single send binds, as it always has.
    EXPECT_EQ(endpoint.SendEach(views), 0);
    endpoint.Bind();
    EXPECT_EQ(endpoint.SendEach(views), c.sent);
    const std::vector<std::string>& wire = c.wire.empty() ? c.texts : c.wire;
    const std::vector<std::string> sent(wire.begin(), wire.begin() + c.sent);
    EXPECT_EQ(loopback.ReadUntilMarker(), sent);
  }
}

TEST(UdpEndpointEach, DestinationsASingleSendWouldRefuseAreDeclined) {
  const std::string text = "FFFFFFFF";
  const std::vector<std::string_view> views{text, text};
  const struct {
    const char* name;
    const char* host;
    std::int32_t port;
    bool ipv4Only;
  } cases[] = {
      {"port 0", "127.0.0.1", 0, false},
      {"IPv6 on an IPv4 socket", "::1", 9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UdpEndpoint endpoint;
    endpoint.SetLocalPort(0);
    endpoint.OpenIPv4Only(c.ipv4Only);
    endpoint.SetRemoteHost(c.host);
    endpoint.SetRemotePort(c.port);
    endpoint.Bind();
    EXPECT_EQ(endpoint.SendEach(views), 0);
  }
}

// The run as the window drives it at interval 0 with drawn sizes, through the real endpoint: the
// receiver gets exactly the datagrams the same seeded run sends one tick at a time, and most of
// them went out in batches.
TEST(UdpEndpointEach, ARunOfDrawnSizesAtIntervalZeroDeliversWhatSingleTicksSend) {
  Loopback loopback;
  UdpEndpoint endpoint;
  endpoint.SetLocalPort(0);
  endpoint.SetRemoteHost("127.0.0.1");
  endpoint.SetRemotePort(loopback.Port());
  endpoint.Bind();

  // Counts what went out in batches on its way to the endpoint.
  fakes::Sender sender(endpoint);

  const auto runWith = [](DatagramSender& to, fakes::Display& display) {
    fakes::Timer timer;
    RandomSource random;
    SteadyCounter counter;
    TrafficRun run(display, timer, to, random, counter);
    fakes::CommitStartSettings(run);
    run.Commit(Box::TotalPackets, "2000");
    run.Commit(Box::ISconst, "0");
    run.ChooseSize(Distribution::Uniform);  // 1 to 50
    run.CaptureFrequency();
    run.Start();
    for (int firing = 0; firing < 4000 && timer.enabled; ++firing)
      run.Tick();
    EXPECT_EQ(run.State(), RunState::Stopped);
    EXPECT_EQ(run.Ticks(), 2000);
    EXPECT_EQ(run.FailedTicks(), 0);
  };
  fakes::Display display;
  runWith(sender, display);
  fakes::Sender single;
  fakes::Display singleDisplay;
  runWith(single, singleDisplay);
  EXPECT_EQ(display.barValue, 2000.0f);
  EXPECT_EQ(loopback.ReadUntilMarker(), single.sent);
  EXPECT_GT(sender.batched, 1800);
}

#else

TEST(UdpEndpointEach, ElsewhereEachDatagramGoesSingly) {
  UdpEndpoint endpoint;
  endpoint.SetLocalPort(0);
  endpoint.Bind();
  const std::string text = "FFFFFFFF";
  const std::vector<std::string_view> views{text, text};
  EXPECT_EQ(endpoint.SendEach(views), 0);
}

TEST(MessageBatch, ElsewhereNothingIsBatched) {
  static_assert(!MessageBatch::Available());
  const std::string text = "FFFFFFFF";
  const std::vector<std::string_view> views{text, text};
  MessageBatch batch;
  const MessageBatch::Outcome outcome = batch.Send(0, views, nullptr, 0);
  EXPECT_EQ(outcome.sent, 0);
  EXPECT_EQ(outcome.code, 0);
}

#endif

}  // namespace
}  // namespace tolvex
