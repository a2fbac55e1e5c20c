// SPDX-License-Identifier: GPL-3.0-or-later
// The endpoint's socket: binding, what goes on the wire, its limits and refusals, and what a
// destination without a listener reports.
#include "endpoint/udp_endpoint.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/endpoint_fixture.h"
#include "traffic/error.h"

namespace tolvex {
namespace {

TEST(UdpEndpointState, StartsClosedWithDesignSettingsAndClosesInAnyState) {
  UdpEndpoint endpoint;
  EXPECT_EQ(endpoint.RemoteHost(), "127.0.0.1");
  EXPECT_EQ(endpoint.RemotePort(), 30);
  EXPECT_EQ(endpoint.LocalPort(), 5000);
  EXPECT_FALSE(endpoint.IsBound());
  EXPECT_EQ(endpoint.BoundPort(), 0);

  endpoint.Close();  // never opened
  endpoint.SetLocalPort(0);
  endpoint.Bind();
  EXPECT_TRUE(endpoint.IsBound());
  EXPECT_NE(endpoint.BoundPort(), 0);
  endpoint.Close();
  EXPECT_FALSE(endpoint.IsBound());
  EXPECT_EQ(endpoint.BoundPort(), 0);
  endpoint.Close();  // already closed
  EXPECT_EQ(endpoint.LocalPort(), 0);
}

// The wire column is the text converted to one byte per character: the UTF-8 é (two bytes in) goes
// out as the single Latin-1 byte 0xE9, and €, which lies outside Latin-1, goes out as '?'. The
// empty case must still arrive as a datagram of zero bytes.
TEST_F(EndpointTest, TextArrivesOneBytePerCharacterFromTheBoundPort) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view wire;
  };
  const Case cases[] = {
      {"one-time message", "This is a one-time test message...",
       "This is a one-time test message..."},
      {"empty payload", "", ""},
      {"Latin-1 and beyond", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 ?"},
  };
  // Bound once before the loop, so every case's sender port is expected to be the same port the
  // endpoint holds.
  endpoint_.Bind();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint_.SendData(c.text);
    const auto datagram = receiver_.Next();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->data(), Bytes(c.wire));
    EXPECT_EQ(datagram->senderPort(), endpoint_.BoundPort());
  }
}

TEST_F(EndpointTest, PayloadAboveTheLimitIsRefusedAndTheLimitItselfGoesOut) {
  const std::string eAcute = "\xC3\xA9";
  // Each é is two UTF-8 bytes but one wire byte. So 65507 of them hand in 131014 bytes, yet only
  // 65507 bytes go on the wire, which is exactly the limit.
  std::string latin1AtLimit;  // 65507 characters, twice as many UTF-8 bytes
  for (int i = 0; i < 65507; ++i)
    latin1AtLimit += eAcute;

  struct Case {
    const char* name;
    const char* host;
    std::string payload;
    std::size_t wireSize;
    int number;
  };
  // 65507 is the largest UDP payload over IPv4: 65535 minus the 20-byte IPv4 header and the 8-byte
  // UDP header. A v4-mapped host is held to the same IPv4 limit.
  const Case cases[] = {
      {"IPv4 at the limit", "127.0.0.1", std::string(65507, 'F'), 65507, 0},
      {"IPv4 one above", "127.0.0.1", std::string(65508, 'F'), 65508, errc::MessageTooLong},
      {"v4-mapped at the limit", "::ffff:127.0.0.1", std::string(65507, 'F'), 65507, 0},
      {"v4-mapped one above", "::ffff:127.0.0.1", std::string(65508, 'F'), 65508,
       errc::MessageTooLong},
      // The limit counts bytes on the wire, not the UTF-8 bytes handed in.
      {"Latin-1 at the limit", "127.0.0.1", latin1AtLimit, 65507, 0},
      {"Latin-1 one above", "127.0.0.1", latin1AtLimit + eAcute, 65508, errc::MessageTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint_.SetRemoteHost(c.host);
    // MaxPayload follows the remote host's family, so setting a v4-mapped host must still give the
    // IPv4 figure.
    EXPECT_EQ(endpoint_.MaxPayload(), 65507u);
    const Outcome outcome = Attempt([&] { endpoint_.SendData(c.payload); });
    EXPECT_EQ(outcome.number, c.number) << outcome.message;
    if (c.number == 0) {
      const auto datagram = receiver_.Next();
      ASSERT_TRUE(datagram.has_value());
      EXPECT_EQ(static_cast<std::size_t>(datagram->data().size()), c.wireSize);
    } else {
      // The refusal names both the attempted wire size and the limit. For the Latin-1 row that is
      // 65508, not the 131016 UTF-8 bytes handed in.
      EXPECT_NE(outcome.message.find(std::to_string(c.wireSize)), std::string::npos);
      EXPECT_NE(outcome.message.find("65507"), std::string::npos);
      // A refused send must leave nothing at the receiver.
      ExpectNothingSentBefore(endpoint_, receiver_);
    }
  }
}

TEST_F(EndpointTest, BindOnATakenPortIsAddressInUse) {
  // Also a holder that allows sharing: the endpoint must not share, or the clash would go unseen.
  struct Case {
    const char* name;
    QHostAddress address;
    QAbstractSocket::BindMode mode;
  };
  const Case cases[] = {
      {"IPv4 loopback, exclusive", QHostAddress(QHostAddress::LocalHost),
       QAbstractSocket::DontShareAddress},
      {"IPv4 any, sharing", QHostAddress(QHostAddress::AnyIPv4),
       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint},
      {"dual-stack any, exclusive", QHostAddress(QHostAddress::Any),
       QAbstractSocket::DontShareAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each case's holder releases its port before the next case runs.
    QUdpSocket holder;
    // Port 0 makes the system pick a free port for the holder. The endpoint is then pointed at
    // exactly that port.
    ASSERT_TRUE(holder.bind(c.address, 0, c.mode));
    const std::int32_t port = holder.localPort();
    endpoint_.SetLocalPort(port);
    const Outcome outcome = Attempt([&] { endpoint_.Bind(); });
    EXPECT_EQ(outcome.number, errc::AddressInUse);
    EXPECT_EQ(outcome.message, "local port " + std::to_string(port) + " is in use");
    // Unlike a send or BindLocalPort, a plain Bind does not fall back to another port. It raises
    // the error and stays unbound.
    EXPECT_FALSE(endpoint_.IsBound());
  }
}

// SendData binds first when the endpoint is not bound. Each such bind is passed to the
// SetOnRebound callback as a LocalBinding.
TEST_F(EndpointTest, SendOnAClosedEndpointBindsAgainFallingBackAsLoadDoes) {
  const std::int32_t port = ClosedPort();
  ASSERT_NE(port, 0);
  endpoint_.SetLocalPort(port);

  std::vector<LocalBinding> rebound;
  endpoint_.SetOnRebound([&](const LocalBinding& b) { rebound.push_back(b); });
  endpoint_.SendData("never bound");
  endpoint_.Close();
  endpoint_.SendData("closed");
  // One bind for the send that found the endpoint never bound, and one for the send after Close.
  ASSERT_EQ(rebound.size(), 2u);
  EXPECT_EQ(rebound[1].port, port);
  for (const char* expected : {"never bound", "closed"}) {
    const auto datagram = receiver_.Next();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->data(), QByteArray(expected));
    // Both datagrams must come from the configured port, so the bind after Close takes the same
    // port again.
    EXPECT_EQ(datagram->senderPort(), port);
  }

  endpoint_.Close();
  {
    QUdpSocket holder;
    // While the endpoint is closed, an exclusive holder takes the configured port on all IPv4
    // addresses.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, static_cast<quint16>(port),
                            QAbstractSocket::DontShareAddress));
    // Taken meanwhile by another program: the send still goes out, from another port, which the
    // endpoint keeps from then on.
    endpoint_.SendData("port taken");
    const auto datagram = receiver_.Next();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->data(), QByteArray("port taken"));
    EXPECT_NE(datagram->senderPort(), port);
    EXPECT_EQ(datagram->senderPort(), endpoint_.BoundPort());
    // The setting itself moves to the fallback port, so later binds ask for that port rather than
    // the taken one.
    EXPECT_EQ(endpoint_.LocalPort(), endpoint_.BoundPort());
    ASSERT_EQ(rebound.size(), 3u);
    // The binding lists the ports it found occupied, starting with the configured one.
    ASSERT_FALSE(rebound[2].taken.empty());
    EXPECT_EQ(rebound[2].taken.front(), port);
    EXPECT_EQ(rebound[2].port, endpoint_.BoundPort());
  }
}

TEST_F(EndpointTest, SendsToIPv6Loopback) {
  // Binding to ::1 fails where the machine has no IPv6 loopback, and the test is then skipped.
  Receiver receiver6{QHostAddress(QHostAddress::LocalHostIPv6)};
  if (!receiver6.Bound())
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  endpoint_.SetRemoteHost("::1");
  endpoint_.SetRemotePort(receiver6.Port());
  // Over IPv6 the limit is 65535 minus only the 8-byte UDP header, because the IPv6 header is not
  // counted in the payload length.
  EXPECT_EQ(endpoint_.MaxPayload(), 65527u);

  endpoint_.SendData("over IPv6");
  auto datagram = receiver6.Next();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->data(), QByteArray("over IPv6"));
  EXPECT_EQ(datagram->senderPort(), endpoint_.BoundPort());

  endpoint_.SendData(std::string(65527, 'F'));
  datagram = receiver6.Next();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->data().size(), 65527);

  // One byte over 65527 is refused, and the next line checks that nothing reached the IPv6
  // receiver.
  EXPECT_EQ(Attempt([&] { endpoint_.SendData(std::string(65528, 'F')); }).number,
            errc::MessageTooLong);
  ExpectNothingSentBefore(endpoint_, receiver6);
}

TEST_F(EndpointTest, SendsToAPortWithoutListenerKeepSucceeding) {
  // A port with no listener, so each send to it on loopback draws a "port unreachable" report.
  const std::int32_t closed = ClosedPort();
  ASSERT_NE(closed, 0);
  endpoint_.SetRemotePort(closed);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // A report pending from the previous send must not turn into a failure of the next send.
    const Outcome outcome = Attempt([&] { endpoint_.SendData("anyone?"); });
    EXPECT_EQ(outcome.number, 0) << outcome.message;
    // The ICMP "port unreachable" for it is back before a marker sent after it arrives.
    EXPECT_TRUE(receiver_.UntilMarker().empty());
  }
#ifdef __linux__
  // Each send after the first found the report for the one before it, and went out all the same.
  const DestinationReports reports = endpoint_.Reports();
  EXPECT_EQ(reports.host, "127.0.0.1");
  EXPECT_EQ(reports.port, closed);
  // Nine, not ten: the tenth send's report had not yet been read when that send went out.
  EXPECT_EQ(reports.Count(ReportKind::NothingListening), 9);
  EXPECT_FALSE(reports.Undelivered());
  EXPECT_EQ(reports.seconds, 10);
  EXPECT_GT(endpoint_.ReportsVersion(), 0u);
  // The last one's report came after the last send: the endpoint reads it all the same, and says
  // so, from the event loop.
  int changed = 0;
  // The callback is set only after all ten sends. qWaitFor runs the event loop for up to 5000 ms
  // until the callback fires.
  endpoint_.SetOnReportsChanged([&] { ++changed; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return changed > 0; }, 5000));
  EXPECT_EQ(endpoint_.Reports().Count(ReportKind::NothingListening), 10);
  // Cleared before the test returns, so the lambda holding a reference to the local counter is not
  // kept.
  endpoint_.SetOnReportsChanged({});
#endif
  ExpectNothingSentBefore(endpoint_, receiver_);
  // a new destination has said nothing yet
  EXPECT_EQ(endpoint_.Reports().Count(ReportKind::NothingListening), 0);
}

TEST_F(EndpointTest, SendToPortZeroIsRefused) {
  // Port 0 is refused before anything is sent. The message quotes the host and names the port.
  endpoint_.SetRemotePort(0);
  const Outcome outcome = Attempt([&] { endpoint_.SendData("x"); });
  EXPECT_EQ(outcome.number, errc::AddressNotAvailable);
  EXPECT_EQ(outcome.message,
            "cannot send to \"127.0.0.1\" port 0: no datagram can be sent to port 0");
  ExpectNothingSentBefore(endpoint_, receiver_);
}

// The same sends on a dual-stack socket and on one opened for IPv4 alone (as where the system has
// no IPv6): what arrives, and the numbered failures with their messages, which send nothing.
struct FamilyCase {
  const char* name;
  const char* host;
  bool toIPv6Receiver;
  std::int32_t port;  // -1: the receiver's
  std::size_t size;   // of a payload of 'F's
  int dualStack;      // the failure's number on each socket, 0 for none
  int ipv4Only;
  const char* message;  // of the IPv4-only failure, when it has one of its own
};

// The port-0 and oversize rows fail the same way on both sockets. Only the IPv6 row differs: an
// IPv4-only socket refuses it, while the v4-mapped row still succeeds there.
const FamilyCase kFamilyCases[] = {
    {"IPv4", "127.0.0.1", false, -1, 5, 0, 0, nullptr},
    {"v4mapped", "::ffff:127.0.0.1", false, -1, 5, 0, 0, nullptr},
    {"IPv6", "::1", true, -1, 5, 0, errc::AddressFamilyNotSupported,
     "cannot send to \"::1\": IPv6 is not available on this system"},
    {"port0", "127.0.0.1", false, 0, 5, errc::AddressNotAvailable, errc::AddressNotAvailable,
     "cannot send to \"127.0.0.1\" port 0: no datagram can be sent to port 0"},
    {"oversize", "127.0.0.1", false, -1, 65508, errc::MessageTooLong, errc::MessageTooLong,
     "a datagram of 65508 bytes is longer than the limit of 65507 bytes"},
};

// The parameter pairs a family case with whether the socket is IPv4-only. Combining them gives
// five cases times two sockets.
class SocketFamilyTest : public EndpointTest,
                         public ::testing::WithParamInterface<std::tuple<FamilyCase, bool>> {};

TEST_P(SocketFamilyTest, SendsAndFailures) {
  const auto& [c, ipv4Only] = GetParam();
  // The IPv6 receiver is built in every case, but only cases that need it are skipped when it
  // cannot bind.
  Receiver receiver6{QHostAddress(QHostAddress::LocalHostIPv6)};
  if (c.toIPv6Receiver && !receiver6.Bound())
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  Receiver& receiver = c.toIPv6Receiver ? receiver6 : receiver_;
  const std::string payload(c.size, 'F');
  endpoint_.OpenIPv4Only(ipv4Only);
  endpoint_.Close();  // the next send opens the socket again, for IPv4 alone or not
  endpoint_.SetRemoteHost(c.host);
  endpoint_.SetRemotePort(c.port < 0 ? receiver.Port() : c.port);
  const Outcome outcome = Attempt([&] { endpoint_.SendData(payload); });
  // The second tuple element picks which column of the row applies.
  const int expected = ipv4Only ? c.ipv4Only : c.dualStack;
  EXPECT_EQ(outcome.number, expected) << outcome.message;
  if (expected == 0) {
    const auto datagram = receiver.Next();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->data(), Bytes(payload));
    EXPECT_EQ(datagram->senderPort(), endpoint_.BoundPort());
    return;
  }
  // A row without a message of its own is checked only for its number.
  if (c.message != nullptr) {
    EXPECT_EQ(outcome.message, c.message);
  }
  // The host is reset to IPv4 loopback before the nothing-sent check, since an IPv4-only socket
  // cannot send to ::1.
  endpoint_.SetRemoteHost("127.0.0.1");
  ExpectNothingSentBefore(endpoint_, receiver_);
  if (c.toIPv6Receiver) {
    // For IPv6 rows, the IPv6 receiver must also have received nothing.
    EXPECT_TRUE(receiver6.UntilMarker().empty());
  }
}

// Test names join the case name with the socket kind, for example "IPv6_IPv4Only", so case names
// must be valid identifier parts.
INSTANTIATE_TEST_SUITE_P(EitherSocket, SocketFamilyTest,
                         ::testing::Combine(::testing::ValuesIn(kFamilyCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FamilyCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_IPv4Only" : "_DualStack");
                         });

// Ports 0 through 65535 are accepted for both settings. Anything outside raises InvalidArgument
// and keeps the previous value.
TEST(UdpEndpointSettings, PortsOutside16BitsAreRefusedAndChangeNothing) {
  struct Case {
    std::int32_t port;
    bool accepted;
  };
  const Case cases[] = {{0, true},      {65535, true},    {-1, false},
                        {65536, false}, {INT_MIN, false}, {INT_MAX, false}};
  UdpEndpoint endpoint;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // Known values are set before each case, so a refused setter can be shown to have left them
    // unchanged.
    endpoint.SetRemotePort(1234);
    endpoint.SetLocalPort(4321);
    const Outcome remote = Attempt([&] { endpoint.SetRemotePort(c.port); });
    const Outcome local = Attempt([&] { endpoint.SetLocalPort(c.port); });
    if (c.accepted) {
      EXPECT_EQ(remote.number, 0);
      EXPECT_EQ(local.number, 0);
      EXPECT_EQ(endpoint.RemotePort(), c.port);
      EXPECT_EQ(endpoint.LocalPort(), c.port);
    } else {
      EXPECT_EQ(remote.number, errc::InvalidArgument);
      EXPECT_EQ(local.number, errc::InvalidArgument);
      EXPECT_EQ(endpoint.RemotePort(), 1234);
      EXPECT_EQ(endpoint.LocalPort(), 4321);
    }
  }
}

// Two neighbouring ports this test can occupy, found by asking the system (bounded tries).
struct PortPair {
  std::int32_t first = 0;
  // The sockets sit behind unique_ptr because QUdpSocket cannot be moved, and the pair has to be
  // returned inside an optional while both ports stay bound.
  std::unique_ptr<QUdpSocket> holdFirst = std::make_unique<QUdpSocket>();
  std::unique_ptr<QUdpSocket> holdSecond = std::make_unique<QUdpSocket>();
};

// The system picks the first port, then first + 1 is tried exclusively. If that port is taken, the
// whole pair is destroyed, which frees both ports, and the search starts over, up to 50 times. The
// function gives nullopt if a system-picked bind itself fails.
std::optional<PortPair> HoldTwoNeighbouringPorts() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    PortPair pair;
    if (!pair.holdFirst->bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress))
      return std::nullopt;
    pair.first = pair.holdFirst->localPort();
    // The check on first keeps first + 1 inside 16 bits.
    if (pair.first < 65535 &&
        pair.holdSecond->bind(QHostAddress::Any, static_cast<quint16>(pair.first + 1),
                              QAbstractSocket::DontShareAddress)) {
      return pair;
    }
  }
  return std::nullopt;
}

TEST(UdpEndpointBind, TakenPortsFallBackToTheNextThenToOneTheSystemPicks) {
  enum class Held { None, First, Both };
  for (const Held held : {Held::None, Held::First, Held::Both}) {
    SCOPED_TRACE(static_cast<int>(held));
    auto ports = HoldTwoNeighbouringPorts();
    ASSERT_TRUE(ports.has_value());
    const std::int32_t first = ports->first;
    // None frees both ports, First keeps only the lower port held, and Both keeps both held.
    if (held == Held::None)
      ports->holdFirst->close();
    if (held != Held::Both)
      ports->holdSecond->close();

    UdpEndpoint endpoint;
    // The expected order is the asked-for port, then the next one, then a port the system picks.
    const LocalBinding binding = endpoint.BindLocalPort(first);
    EXPECT_TRUE(endpoint.IsBound());
    EXPECT_EQ(endpoint.BoundPort(), binding.port);
    EXPECT_EQ(endpoint.LocalPort(), binding.port);  // later binds keep to it
    switch (held) {
      case Held::None:
        EXPECT_EQ(binding.port, first);
        EXPECT_FALSE(binding.systemPicked);
        break;
      case Held::First:
        EXPECT_EQ(binding.port, first + 1);
        EXPECT_FALSE(binding.systemPicked);
        break;
      case Held::Both:
        EXPECT_NE(binding.port, first);
        EXPECT_NE(binding.port, first + 1);
        EXPECT_GT(binding.port, 0);
        EXPECT_TRUE(binding.systemPicked);
        // The taken ports are listed in the order they were tried.
        EXPECT_EQ(binding.taken, (std::vector<std::int32_t>{first, first + 1}));
        break;
    }
  }
}

TEST(UdpEndpointBind, FailureOtherThanATakenPortIsRaised) {
  UdpEndpoint endpoint;
  // 70000 is outside 16 bits, so it is raised as InvalidArgument instead of being treated as a
  // taken port and falling back.
  EXPECT_EQ(Attempt([&] { endpoint.BindLocalPort(70000); }).number, errc::InvalidArgument);
  EXPECT_FALSE(endpoint.IsBound());
}

}  // namespace
}  // namespace tolvex
