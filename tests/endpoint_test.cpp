// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "endpoint/endpoint_setup.h"
#include "endpoint/socket_errors.h"
#include "endpoint/udp_endpoint.h"
#include "tests/fake_resolver.h"
#include "traffic/error.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace tolvex {
namespace {

// A loopback socket that stands in for the remote host.
class Receiver {
 public:
  // Binds to port 0 so the system picks a free port, and DontShareAddress keeps any other socket
  // off it. A failed bind is recorded in bound_ rather than thrown, so every test checks bound()
  // first and either stops or skips.
  explicit Receiver(const QHostAddress& address) {
    bound_ = socket_.bind(address, 0, QAbstractSocket::DontShareAddress);
  }
  [[nodiscard]] bool bound() const { return bound_; }
  [[nodiscard]] std::int32_t port() const { return socket_.localPort(); }

  // The next datagram, or nothing when none arrives within waitMs.
  std::optional<QNetworkDatagram> Next(int waitMs = 2000) {
    // A datagram already waiting is returned at once; otherwise this waits up to waitMs. A timeout
    // gives nullopt, so a test that expects nothing can pass a short wait such as 50 ms.
    if (!socket_.hasPendingDatagrams() && !socket_.waitForReadyRead(waitMs))
      return std::nullopt;
    QNetworkDatagram datagram = socket_.receiveDatagram();
    // A read that fails yields an invalid datagram, which is treated as if nothing had arrived.
    if (!datagram.isValid())
      return std::nullopt;
    return datagram;
  }

 private:
  QUdpSocket socket_;
  bool bound_ = false;
};

// A port that was free a moment ago, for tests that need a fixed local port or a closed target.
std::int32_t FreePort() {
  // The probe binds any address on port 0 and is destroyed on return, which releases the port
  // again. The port is therefore only known to have been free a moment ago. A failed bind gives 0,
  // which callers refuse with ASSERT_NE.
  QUdpSocket probe;
  if (!probe.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress))
    return 0;
  return probe.localPort();
}

// The error number and message of an Error thrown by a step. A step that returns normally leaves
// both at their defaults: number 0 and an empty message.
struct Outcome {
  int number = 0;  // 0: no error
  std::string message;
};

// Only Error is caught, so any other exception still fails the test. Whatever the step returns is
// discarded; only whether and how it threw is kept.
template <typename Step>
Outcome Attempt(Step step) {
  try {
    step();
  } catch (const Error& e) {
    return {e.number(), e.what()};
  }
  return {};
}

// Built from the view's size rather than its terminating NUL, so embedded NUL bytes are kept and
// an empty view gives an empty array. This makes it comparable with what a received datagram
// holds.
QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// An endpoint on a system-chosen local port, aimed at a receiver on 127.0.0.1.
class EndpointTest : public ::testing::Test {
 protected:
  // An ASSERT here ends the test before any send when the receiver could not bind. Local port 0
  // lets the system choose, so tests do not compete for the default local port 5000.
  void SetUp() override {
    ASSERT_TRUE(receiver_.bound());
    endpoint_.SetLocalPort(0);
    endpoint_.SetRemoteHost("127.0.0.1");
    endpoint_.SetRemotePort(receiver_.port());
  }

  // After a failed send: the next datagram must be a marker sent now, so the failure sent nothing.
  void ExpectNothingSentBefore(Receiver& receiver, std::int32_t port) {
    // Only the remote port is changed, and the host stays as it was, so a caller that moved the
    // host puts it back first. Datagrams from one sender reach the receiver in order, so a
    // datagram from the failed send would have come before the marker.
    endpoint_.SetRemotePort(port);
    endpoint_.SendData("marker");
    const auto next = receiver.Next();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->data(), QByteArray("marker"));
  }

  // Bound at construction, before SetUp runs and checks it.
  Receiver receiver_{QHostAddress(QHostAddress::LocalHost)};
  // Starts with the default settings that the UdpEndpointState test checks; SetUp replaces the
  // local port, host and remote port.
  UdpEndpoint endpoint_;
};

// Each platform's own codes for a failed send, told in the program's numbers. On Windows these are
// the Windows Sockets numbers themselves; elsewhere each errno must land on the same one.
TEST(SocketErrors, ASendsSystemCodeGivesTheProgramsNumber) {
#ifdef _WIN32
// Picks the column for the platform being built, so one table serves both and each row pairs an
// errno with its Windows Sockets counterpart; the macro is undefined right after the table.
#define TOLVEX_CODE(posix, windows) windows
#else
#define TOLVEX_CODE(posix, windows) posix
#endif
  // Several codes share one number: EAGAIN, ECONNRESET and ENETDOWN all give NetworkDown, and
  // ENOTSOCK, for which there is no number of its own, falls back to NetworkUnreachable.
  const struct {
    int code;
    int number;
  } cases[] = {
      {TOLVEX_CODE(EAGAIN, WSAEWOULDBLOCK), errc::NetworkDown},
      {TOLVEX_CODE(EMSGSIZE, WSAEMSGSIZE), errc::MessageTooLong},
      {TOLVEX_CODE(ECONNRESET, WSAECONNRESET), errc::NetworkDown},
      {TOLVEX_CODE(ENETUNREACH, WSAENETUNREACH), errc::NetworkUnreachable},
      {TOLVEX_CODE(EHOSTUNREACH, WSAEHOSTUNREACH), errc::HostUnreachable},
      {TOLVEX_CODE(EACCES, WSAEACCES), errc::AccessDenied},
      {TOLVEX_CODE(EADDRNOTAVAIL, WSAEADDRNOTAVAIL), errc::AddressNotAvailable},
      {TOLVEX_CODE(EAFNOSUPPORT, WSAEAFNOSUPPORT), errc::AddressFamilyNotSupported},
      {TOLVEX_CODE(ENOBUFS, WSAENOBUFS), errc::NoBufferSpace},
      {TOLVEX_CODE(ENETDOWN, WSAENETDOWN), errc::NetworkDown},
      {TOLVEX_CODE(EADDRINUSE, WSAEADDRINUSE), errc::AddressInUse},
      // A code the program has no number for: as Qt words an unknown send failure.
      {TOLVEX_CODE(ENOTSOCK, WSAENOTSOCK), errc::NetworkUnreachable},
  };
#undef TOLVEX_CODE
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Every code, the unknown one included, must come with a non-empty reason for the message.
    const Failure failure = FromSendCode(c.code);
    EXPECT_EQ(failure.number, c.number);
    EXPECT_FALSE(failure.reason.empty());
  }
}

TEST(UdpEndpointState, StartsClosedWithDesignSettingsAndClosesInAnyState) {
  UdpEndpoint endpoint;
  EXPECT_EQ(endpoint.RemoteHost(), "127.0.0.1");
  EXPECT_EQ(endpoint.RemotePort(), 30);
  EXPECT_EQ(endpoint.LocalPort(), 5000);
  EXPECT_FALSE(endpoint.IsBound());
  EXPECT_EQ(endpoint.BoundPort(), 0);

  // Close must be harmless on an endpoint that never opened a socket and on one already closed.
  endpoint.Close();  // never opened
  endpoint.SetLocalPort(0);
  // With the setting at 0, Bind takes a port the system picks: BoundPort becomes nonzero while
  // LocalPort keeps the 0 that was set.
  endpoint.Bind();
  EXPECT_TRUE(endpoint.IsBound());
  EXPECT_NE(endpoint.BoundPort(), 0);
  endpoint.Close();
  EXPECT_FALSE(endpoint.IsBound());
  EXPECT_EQ(endpoint.BoundPort(), 0);
  endpoint.Close();  // already closed
  // Close drops the binding but not the setting.
  EXPECT_EQ(endpoint.LocalPort(), 0);
}

TEST_F(EndpointTest, TextArrivesOneBytePerCharacterFromTheBoundPort) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view wire;
  };
  // U+00E9 fits in one byte and becomes 0xE9; the euro sign U+20AC lies beyond U+00FF and becomes
  // a single '?'. The space between them is kept.
  const Case cases[] = {
      {"one-time message", "This is a one-time test message...",
       "This is a one-time test message..."},
      {"empty payload", "", ""},
      {"Latin-1 and beyond", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 ?"},
  };
  // Bound once before the loop, so every datagram must come from the same port, which senderPort
  // is checked against.
  endpoint_.Bind();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty payload still sends a datagram, of zero length, which the receiver reads as a valid
    // datagram.
    endpoint_.SendData(c.text);
    const auto datagram = receiver_.Next();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->data(), Bytes(c.wire));
    EXPECT_EQ(datagram->senderPort(), endpoint_.BoundPort());
  }
}

TEST_F(EndpointTest, PayloadAboveTheLimitIsRefusedAndTheLimitItselfGoesOut) {
  const std::string eAcute = "\xC3\xA9";
  // 65507 times U+00E9, each two UTF-8 bytes (C3 A9): 131014 bytes handed in, 65507 on the wire.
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
  // 65507 is 65535 minus the 20-byte IPv4 header and the 8-byte UDP header. A v4-mapped IPv6
  // address is held to the same IPv4 limit.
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
    // The limit follows the family of the host set, so it is checked again after each host change.
    EXPECT_EQ(endpoint_.MaxPayload(), 65507u);
    const Outcome outcome = Attempt([&] { endpoint_.SendData(c.payload); });
    // On a mismatch, the streamed message shows what the endpoint actually reported.
    EXPECT_EQ(outcome.number, c.number) << outcome.message;
    if (c.number == 0) {
      const auto datagram = receiver_.Next();
      ASSERT_TRUE(datagram.has_value());
      EXPECT_EQ(static_cast<std::size_t>(datagram->data().size()), c.wireSize);
    } else {
      // The refusal must name both the wire size that was tried and the limit.
      EXPECT_NE(outcome.message.find(std::to_string(c.wireSize)), std::string::npos);
      EXPECT_NE(outcome.message.find("65507"), std::string::npos);
      ExpectNothingSentBefore(receiver_, receiver_.port());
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
  // Three holders: IPv4 loopback held exclusively, IPv4 any with sharing allowed, and dual-stack
  // any held exclusively. In every case the endpoint's bind must clash.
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
    QUdpSocket holder;
    // The holder takes a system-chosen port and keeps it until the end of this iteration.
    ASSERT_TRUE(holder.bind(c.address, 0, c.mode));
    const std::int32_t port = holder.localPort();
    endpoint_.SetLocalPort(port);
    // The clash must surface as AddressInUse from Bind itself, with no fallback to another port.
    const Outcome outcome = Attempt([&] { endpoint_.Bind(); });
    EXPECT_EQ(outcome.number, errc::AddressInUse);
    EXPECT_EQ(outcome.message, "local port " + std::to_string(port) + " is in use");
    // A failed bind leaves the endpoint unbound.
    EXPECT_FALSE(endpoint_.IsBound());
  }
}

TEST_F(EndpointTest, SendOnAClosedEndpointBindsAgainFallingBackAsLoadDoes) {
  const std::int32_t port = FreePort();
  ASSERT_NE(port, 0);
  endpoint_.SetLocalPort(port);

  // A send on an endpoint that was never bound binds it first, to the local port set; after Close,
  // the next send binds to that port again.
  endpoint_.SendData("never bound");
  endpoint_.Close();
  endpoint_.SendData("closed");
  for (const char* expected : {"never bound", "closed"}) {
    const auto datagram = receiver_.Next();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->data(), QByteArray(expected));
    EXPECT_EQ(datagram->senderPort(), port);
  }

  // Close releases the port so that the holder below can take it.
  endpoint_.Close();
  {
    QUdpSocket holder;
    // The holder takes exactly the endpoint's port, exclusively, on IPv4 any.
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
    // The port the endpoint fell back to replaces the setting, so later binds keep to it.
    EXPECT_EQ(endpoint_.LocalPort(), endpoint_.BoundPort());
  }
}

TEST_F(EndpointTest, SendsToIPv6Loopback) {
  // Where ::1 cannot be bound, the whole test is skipped rather than failed.
  Receiver receiver6{QHostAddress(QHostAddress::LocalHostIPv6)};
  if (!receiver6.bound())
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  endpoint_.SetRemoteHost("::1");
  endpoint_.SetRemotePort(receiver6.port());
  // 65527 is 65535 minus only the 8-byte UDP header, because the IPv6 payload length does not
  // count the fixed IPv6 header.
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

  EXPECT_EQ(Attempt([&] { endpoint_.SendData(std::string(65528, 'F')); }).number,
            errc::MessageTooLong);
  // The host stays ::1 here, so the marker goes to receiver6 on its own port.
  ExpectNothingSentBefore(receiver6, receiver6.port());
}

// An endpoint whose names the test resolves, aimed at the receiver's port.
class EndpointLookupTest : public EndpointTest {
 protected:
  EndpointLookupTest() {
    resolver_->names[QStringLiteral("receiver.test")] = QHostAddress(QHostAddress::LocalHost);
    endpoint_.SetLocalPort(0);
    endpoint_.SetRemotePort(receiver_.port());
    endpoint_.SetOnDestinationChanged([this] { ++changed_; });
  }
  // The raw pointer lets the test steer the fake after ownership passes to endpoint_. Members are
  // initialised in declaration order, so this one must come before endpoint_.
  FakeResolver* resolver_ = new FakeResolver;  // owned by endpoint_
  // The endpoint takes ownership of the resolver and looks every name up through it.
  UdpEndpoint endpoint_{std::unique_ptr<HostResolver>(resolver_)};
  int changed_ = 0;  // calls of the destination-changed callback
};

TEST_F(EndpointLookupTest, HostAndPortEditsApplyToTheNextSend) {
  Receiver other{QHostAddress(QHostAddress::LocalHost)};
  ASSERT_TRUE(other.bound());

  // "first" goes to receiver_ at the default host; the port change made after Close only affects
  // the next send.
  endpoint_.SendData("first");
  endpoint_.Close();
  endpoint_.SetRemotePort(other.port());
  endpoint_.SendData("second");
  endpoint_.Close();
  // The fake does not know this name, so AnswerAll gives a failure, and the send throws
  // HostNotFound without sending.
  endpoint_.SetRemoteHost("nowhere.invalid");
  resolver_->AnswerAll();
  EXPECT_EQ(Attempt([&] { endpoint_.SendData("lost"); }).number, errc::HostNotFound);
  endpoint_.Close();
  endpoint_.SetRemoteHost("127.0.0.1");
  endpoint_.SendData("third");

  // other must get "second" and "third" in that order, while "first" stays with receiver_.
  for (const char* expected : {"second", "third"}) {
    const auto datagram = other.Next();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->data(), QByteArray(expected));
  }
  const auto first = receiver_.Next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->data(), QByteArray("first"));
  ExpectNothingSentBefore(receiver_, receiver_.port());
}

TEST_F(EndpointLookupTest, NothingGoesOutWhileANameIsLookedUp) {
  // A name rather than a literal starts a lookup, and the wait lasts until the fake answers.
  endpoint_.SetRemoteHost("receiver.test");
  EXPECT_TRUE(endpoint_.AwaitingAddress());
  // A send during the lookup throws at once instead of waiting or queuing.
  const Outcome early = Attempt([&] { endpoint_.SendData("too early"); });
  EXPECT_EQ(early.number, errc::HostNotFound);
  EXPECT_EQ(early.message, "the address of \"receiver.test\" is still being looked up");
  EXPECT_EQ(changed_, 1);  // the new host

  resolver_->AnswerAll();
  EXPECT_FALSE(endpoint_.AwaitingAddress());
  EXPECT_EQ(changed_, 2);  // its address
  endpoint_.SendData("by name");
  const auto datagram = receiver_.Next();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->data(), QByteArray("by name"));  // the early send sent nothing
}

TEST_F(EndpointLookupTest, AnswersAreKeptFailuresIncluded) {
  // The failed answer is kept: three sends and MaxPayload all throw HostNotFound, and none of them
  // starts a new query.
  endpoint_.SetRemoteHost("nowhere.test");
  resolver_->AnswerAll();
  for (int i = 0; i < 3; ++i) {
    const Outcome outcome = Attempt([&] { endpoint_.SendData("x"); });
    EXPECT_EQ(outcome.number, errc::HostNotFound);
    EXPECT_EQ(outcome.message, "host \"nowhere.test\" not found");
  }
  EXPECT_EQ(Attempt([&] { endpoint_.MaxPayload(); }).number, errc::HostNotFound);

  endpoint_.SetRemoteHost("receiver.test");
  resolver_->AnswerAll();
  endpoint_.SetRemoteHost("nowhere.test");  // known: no new lookup, and no wait
  EXPECT_FALSE(endpoint_.AwaitingAddress());
  endpoint_.SetRemoteHost("receiver.test");
  EXPECT_FALSE(endpoint_.AwaitingAddress());
  // Two queries in all, one per name; the later commits are answered from the kept answers.
  EXPECT_EQ(resolver_->asked.size(), 2u);
  endpoint_.SendData("cached");
  const auto datagram = receiver_.Next();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->data(), QByteArray("cached"));
}

TEST_F(EndpointLookupTest, AnAnswerForAHostNoLongerSetIsOnlyKept) {
  // The lookup for "receiver.test" is still pending when the literal replaces it.
  endpoint_.SetRemoteHost("receiver.test");
  endpoint_.SetRemoteHost("127.0.0.1");  // a literal: usable at once
  EXPECT_FALSE(endpoint_.AwaitingAddress());
  const int changes = changed_;
  resolver_->AnswerAll();
  // An answer for a host that is no longer set is stored without calling the callback, and
  // switching back to that host later needs no wait.
  EXPECT_EQ(changed_, changes);
  endpoint_.SendData("literal");
  ASSERT_TRUE(receiver_.Next().has_value());
  endpoint_.SetRemoteHost("receiver.test");
  EXPECT_FALSE(endpoint_.AwaitingAddress());
}

TEST_F(EndpointLookupTest, EmptyAndHugeHostsAreNoDestination) {
  // An empty host starts no lookup and means no destination; a send fails with a message of its
  // own.
  endpoint_.SetRemoteHost("");
  EXPECT_FALSE(endpoint_.AwaitingAddress());
  EXPECT_EQ(Attempt([&] { endpoint_.SendData("x"); }).message, "no remote host is set");
  // A pasted megabyte is no name either, and the message quotes only its start.
  endpoint_.SetRemoteHost(std::string(1 << 20, 'h'));
  // Whatever the fake answers, a megabyte-long name still gives HostNotFound, and the message
  // stays under 80 characters.
  resolver_->AnswerAll();
  const Outcome pasted = Attempt([&] { endpoint_.SendData("x"); });
  EXPECT_EQ(pasted.number, errc::HostNotFound);
  EXPECT_LT(pasted.message.size(), 80u);
}

// A pending lookup is settled at once by a host that needs none, and the change is told.
TEST_F(EndpointLookupTest, ALiteralOrAKnownNameEndsAPendingWait) {
  resolver_->names[QStringLiteral("receiver.test")] = QHostAddress(QHostAddress::LocalHost);
  endpoint_.SetRemoteHost("receiver.test");
  resolver_->AnswerAll();  // known from now on
  for (const char* settle : {"127.0.0.1", "receiver.test"}) {
    SCOPED_TRACE(settle);
    // "hanging.test" is never answered here, because AnswerAll is not called while it is pending.
    // The settling host has to end the wait by itself, with exactly one callback call.
    endpoint_.SetRemoteHost("hanging.test");
    ASSERT_TRUE(endpoint_.AwaitingAddress());
    const int changes = changed_;
    endpoint_.SetRemoteHost(settle);
    EXPECT_FALSE(endpoint_.AwaitingAddress());
    EXPECT_EQ(changed_, changes + 1);
    endpoint_.SendData(settle);
    const auto datagram = receiver_.Next();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->data(), QByteArray(settle));
  }
}

// A failed lookup is kept only briefly, then asked again on the same host's commit, on Start
// (RetryFailedLookup) and on Send; a name server that does not answer says so.
TEST_F(EndpointLookupTest, AFailedLookupIsAskedAgainOnceItsAnswerExpires) {
  enum class Retry { SameHost, Start, Send };
  const struct {
    const char* name;
    Retry retry;
  } cases[] = {{"same host", Retry::SameHost}, {"Start", Retry::Start}, {"Send", Retry::Send}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A name of its own per case: the one before is known by now.
    const QString host = QStringLiteral("flaky%1.test").arg(&c - cases);
    // Starting from a literal makes the commit of the flaky name a change, which starts a lookup.
    endpoint_.SetRemoteHost("127.0.0.1");
    resolver_->names.erase(host);
    // A silent name makes the fake report that no answer came, which surfaces as TryAgain rather
    // than HostNotFound.
    resolver_->silent.insert(host);
    // Kept for an hour, so the retries just below must be answered from the kept failure.
    endpoint_.SetFailureKept(std::chrono::hours(1));
    endpoint_.SetRemoteHost(host.toStdString());
    resolver_->AnswerAll();
    const Outcome failed = Attempt([&] { endpoint_.SendData("x"); });
    EXPECT_EQ(failed.number, errc::TryAgain);
    EXPECT_EQ(failed.message, "the name server did not answer for \"" + host.toStdString() + "\"");

    // Kept: no new query.
    const std::size_t asked = resolver_->asked.size();
    endpoint_.RetryFailedLookup();
    endpoint_.SetRemoteHost(host.toStdString());
    EXPECT_EQ(resolver_->asked.size(), asked);

    // The name server recovers; once the failure has expired, the next retry asks again.
    resolver_->silent.erase(host);
    resolver_->names[host] = QHostAddress(QHostAddress::LocalHost);
    // Once the kept time drops to 0 ms, switching back already asks again, so the stored failure
    // counts as expired under the new setting.
    endpoint_.SetFailureKept(std::chrono::milliseconds(0));
    endpoint_.SetRemoteHost("127.0.0.1");
    endpoint_.SetRemoteHost(host.toStdString());  // switching back: a new query already
    ASSERT_EQ(resolver_->asked.size(), asked + 1);
    // The next answer fails again and expires at once; the fake then recovers before the retry.
    resolver_->silent.insert(host);
    resolver_->names.erase(host);
    resolver_->AnswerAll();  // fails once more, and has expired at once
    resolver_->silent.erase(host);
    resolver_->names[host] = QHostAddress(QHostAddress::LocalHost);
    // Each of the three retry paths must start exactly one new query and a new wait.
    switch (c.retry) {
      case Retry::SameHost:
        endpoint_.SetRemoteHost(host.toStdString());
        break;
      case Retry::Start:
        endpoint_.RetryFailedLookup();
        break;
      case Retry::Send:
        // SendOnce during the lookup holds the message until the answer is in, so this case needs
        // no SendData afterwards.
        endpoint_.SendOnce("sent once known");
        break;
    }
    EXPECT_EQ(resolver_->asked.size(), asked + 2);
    EXPECT_TRUE(endpoint_.AwaitingAddress());
    resolver_->AnswerAll();
    EXPECT_FALSE(endpoint_.AwaitingAddress());
    if (c.retry != Retry::Send)
      endpoint_.SendData("sent once known");
    const auto datagram = receiver_.Next();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->data(), QByteArray("sent once known"));
  }
}

// Sends clicked during a lookup go to the destination in force when they were clicked, or are
// dropped with one notice when it changes first.
TEST_F(EndpointLookupTest, SendsClickedDuringALookupFollowTheirDestination) {
  Receiver other{QHostAddress(QHostAddress::LocalHost)};
  ASSERT_TRUE(other.bound());
  resolver_->names[QStringLiteral("receiver.test")] = QHostAddress(QHostAddress::LocalHost);
  std::vector<std::string> notices;
  std::vector<int> failures;
  // Notices collect what the endpoint reports about dropped sends; failures must stay empty,
  // because a dropped send is not counted as a failed one.
  endpoint_.SetOnNotice([&](const std::string& n) { notices.push_back(n); });
  endpoint_.SetOnSendFailed([&](const Error& e) { failures.push_back(e.number()); });
  const struct {
    const char* name;
    std::function<void()> meanwhile;  // while the lookup is pending
    bool sent;                        // to the receiver once the answer is in
  } cases[] = {
      {"answer", [] {}, true},
      {"host changed", [&] { endpoint_.SetRemoteHost("127.0.0.1"); }, false},
      {"port changed", [&] { endpoint_.SetRemotePort(other.port()); }, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    // The port is reset each round because the "port changed" case moves it.
    endpoint_.SetRemotePort(receiver_.port());
    // A fresh name each round, so every round starts a new lookup instead of using a kept answer.
    const std::string host = "receiver" + std::to_string(++round) + ".test";
    resolver_->names[QString::fromStdString(host)] = QHostAddress(QHostAddress::LocalHost);
    endpoint_.SetRemoteHost(host);
    endpoint_.SendOnce("one");
    endpoint_.SendOnce("two");
    // In two of the cases this changes the destination before the answer arrives.
    c.meanwhile();
    resolver_->AnswerAll();
    // Whatever happened, the marker goes to receiver_ by literal. Reading stops at the marker, and
    // at most three datagrams are read.
    endpoint_.SetRemotePort(receiver_.port());
    endpoint_.SetRemoteHost("127.0.0.1");
    endpoint_.SendData("marker");
    std::vector<QByteArray> got;
    for (int i = 0; i < 3; ++i) {
      const auto datagram = receiver_.Next();
      ASSERT_TRUE(datagram.has_value());
      got.push_back(datagram->data());
      if (got.back() == "marker")
        break;
    }
    if (c.sent) {
      EXPECT_EQ(got, (std::vector<QByteArray>{"one", "two", "marker"}));
      EXPECT_TRUE(notices.empty());
    } else {
      EXPECT_EQ(got, std::vector<QByteArray>{"marker"});
      ASSERT_EQ(notices.size(), 1u);
      // rfind with position 0 checks that the notice begins with this text; the count of 2 matches
      // the two messages held.
      EXPECT_EQ(notices[0].rfind("2 one-time messages were not sent: the remote ", 0), 0u)
          << notices[0];
    }
  }
  EXPECT_TRUE(failures.empty());
}

TEST_F(EndpointTest, TheSystemResolverAnswersInTheBackground) {
  // This endpoint has no fake, so the system resolver answers, and qWaitFor processes events for
  // up to 10 s while it does.
  endpoint_.SetRemoteHost("localhost");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !endpoint_.AwaitingAddress(); }, 10000));
  endpoint_.SendData("by name");
  const auto datagram = receiver_.Next();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->data(), QByteArray("by name"));
}

TEST_F(EndpointTest, SendsToAPortWithoutListenerKeepSucceeding) {
  // A port freed a moment ago, on which nothing is expected to listen.
  const std::int32_t closed = FreePort();
  ASSERT_NE(closed, 0);
  endpoint_.SetRemotePort(closed);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // Every send must succeed even when a port-unreachable report came back for the one before it.
    const Outcome outcome = Attempt([&] { endpoint_.SendData("anyone?"); });
    EXPECT_EQ(outcome.number, 0) << outcome.message;
    // Time and events for an ICMP "port unreachable" to come back before the next send.
    QTest::qWait(10);
  }
#ifdef __linux__
  // Each send after the first found the report for the one before it, and went out all the same.
  EXPECT_EQ(endpoint_.Remark(), "\"127.0.0.1\" reports nothing listening on port " +
                                    std::to_string(closed) + ", 9 times in the last 10 s");
  // The remark version increases whenever the remark changes, so a display can tell when to
  // redraw.
  EXPECT_GT(endpoint_.RemarkVersion(), 0u);
#endif
  // Moving to the receiver's port is a new destination, which clears the remark.
  ExpectNothingSentBefore(receiver_, receiver_.port());
  EXPECT_EQ(endpoint_.Remark(), "");  // a new destination has said nothing yet
}

TEST_F(EndpointTest, SendToPortZeroIsRefused) {
  // Port 0 is accepted as a setting (see the range test below) but refused when a send is
  // attempted.
  endpoint_.SetRemotePort(0);
  const Outcome outcome = Attempt([&] { endpoint_.SendData("x"); });
  EXPECT_EQ(outcome.number, errc::AddressNotAvailable);
  EXPECT_EQ(outcome.message,
            "cannot send to \"127.0.0.1\" port 0: no datagram can be sent to port 0");
  ExpectNothingSentBefore(receiver_, receiver_.port());
}

// The same sends on a dual-stack socket and on one opened for IPv4 alone (as where the system has
// no IPv6): what arrives, and the numbered failures with their messages, which send nothing.
TEST_F(EndpointTest, SendsAndFailuresOnEitherSocketFamily) {
  Receiver receiver6{QHostAddress(QHostAddress::LocalHostIPv6)};
  // One byte above the IPv4 limit of 65507.
  const std::string oversize(65508, 'F');
  struct Case {
    const char* name;
    const char* host;
    bool toIPv6Receiver;
    // -1 means the port of whichever receiver the case uses.
    std::int32_t port;  // -1: the receiver's
    // Points at strings that outlive the loop.
    const std::string* payload;
    int dualStack;  // the failure's number on each socket, 0 for none
    int ipv4Only;
    // nullptr where the test checks only the number.
    const char* message;  // of the IPv4-only failure, when it has one of its own
  };
  const std::string hello = "hello";
  const Case cases[] = {
      {"IPv4", "127.0.0.1", false, -1, &hello, 0, 0, nullptr},
      {"v4-mapped", "::ffff:127.0.0.1", false, -1, &hello, 0, 0, nullptr},
      {"IPv6", "::1", true, -1, &hello, 0, errc::AddressFamilyNotSupported,
       "cannot send to \"::1\": IPv6 is not available on this system"},
      {"port 0", "127.0.0.1", false, 0, &hello, errc::AddressNotAvailable,
       errc::AddressNotAvailable,
       "cannot send to \"127.0.0.1\" port 0: no datagram can be sent to port 0"},
      {"oversize", "127.0.0.1", false, -1, &oversize, errc::MessageTooLong, errc::MessageTooLong,
       "a datagram of 65508 bytes is longer than the limit of 65507 bytes"},
  };
  // Every case runs once on a dual-stack socket and once on a socket for IPv4 alone.
  for (const bool ipv4Only : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ipv4Only ? ", IPv4 only" : ", dual-stack"));
      // IPv6 cases are skipped with a printed line, not failed, when ::1 is not available.
      if (c.toIPv6Receiver && !receiver6.bound()) {
        std::printf("no IPv6 loopback: %s skipped\n", c.name);
        continue;
      }
      Receiver& receiver = c.toIPv6Receiver ? receiver6 : receiver_;
      // The IPv4-only choice takes effect when the socket is opened, so Close makes the next send
      // open it anew.
      endpoint_.OpenIPv4Only(ipv4Only);
      endpoint_.Close();  // the next send opens the socket again, for IPv4 alone or not
      endpoint_.SetRemoteHost(c.host);
      endpoint_.SetRemotePort(c.port < 0 ? receiver.port() : c.port);
      const Outcome outcome = Attempt([&] { endpoint_.SendData(*c.payload); });
      const int expected = ipv4Only ? c.ipv4Only : c.dualStack;
      EXPECT_EQ(outcome.number, expected) << outcome.message;
      if (expected == 0) {
        const auto datagram = receiver.Next();
        ASSERT_TRUE(datagram.has_value());
        EXPECT_EQ(datagram->data(), Bytes(*c.payload));
        EXPECT_EQ(datagram->senderPort(), endpoint_.BoundPort());
        continue;
      }
      if (c.message != nullptr) {
        EXPECT_EQ(outcome.message, c.message);
      }
      // ExpectNothingSentBefore changes only the port, so the host is put back on the IPv4
      // receiver first.
      endpoint_.SetRemoteHost("127.0.0.1");
      ExpectNothingSentBefore(receiver_, receiver_.port());
      if (c.toIPv6Receiver) {
        // The IPv6 receiver must have got nothing either; a 50 ms wait is enough to see that.
        EXPECT_FALSE(receiver6.Next(50).has_value());
      }
    }
  }
}

// 0 to 65535 is accepted; anything else throws InvalidArgument and leaves the earlier value in
// place.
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
    // Both ports are reset before each case, so a refused value can be seen to have changed
    // nothing.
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

TEST(EndpointWireBytes, OneBytePerCharacterAndQuestionMarksForTheRest) {
  struct Case {
    const char* name;
    std::string_view utf8;
    std::string_view wire;
  };
  const Case cases[] = {
      {"ASCII", "Hello, world 0123", "Hello, world 0123"},
      {"NUL kept", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"e acute", "caf\xC3\xA9", "caf\xE9"},
      {"U+0080 and U+00FF", "\xC2\x80\xC3\xBF", "\x80\xFF"},
      {"euro sign", "\xE2\x82\xAC", "?"},
      {"emoji is one character", "a\xF0\x9F\x98\x80z", "a?z"},
      {"stray continuation byte", "a\x80z", "a?z"},
      {"sequence cut by ASCII", "\xC3\x41", "?A"},
      {"sequence cut at the end", "ok\xE2\x82", "ok??"},
      {"overlong form", "\xC0\xAF", "??"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"byte 0xFF", "\xFF", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToWireBytes(c.utf8), c.wire);
  }
}

// ---- Set-up policy -----------------------------------------------------------------------------

TEST(EndpointSetup, ReadPortTextGivesThePortOrWhyNot) {
  // Past 40 characters, the quoted text is cut to its first 40 characters and ended with an
  // ellipsis (U+2026).
  const std::string longDigits(50, '9');
  const std::string longLetters(45, 'x');
  const struct {
    std::string text;
    std::optional<std::int32_t> port;
    std::string problem;
  } cases[] = {
      {"30", 30, ""},
      {" 0 ", 0, ""},
      {"65535", 65535, ""},
      {"2.6", 3, ""},    // rounded, as every whole-number setting
      {"20\n", 20, ""},  // pasted from a terminal
      {"40000\r\n", 40000, ""},
      {"abc", std::nullopt, "\"abc\" is not a number"},
      {"70000", std::nullopt, "\"70000\" is not a port (0 to 65535)"},
      {"-1", std::nullopt, "\"-1\" is not a port (0 to 65535)"},
      {"", std::nullopt, "Type a port number (0 to 65535)"},
      {"  ", std::nullopt, "Type a port number (0 to 65535)"},
      {longDigits, std::nullopt,
       "\"" + longDigits.substr(0, 40) + "\u2026\" is not a port (0 to 65535)"},
      {longLetters, std::nullopt, "\"" + longLetters.substr(0, 40) + "\u2026\" is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const PortReading reading = ReadPortText(c.text);
    EXPECT_EQ(reading.port, c.port);
    EXPECT_EQ(reading.problem, c.problem);
  }
}

TEST(EndpointSetup, ReadHostTextDropsBlanksAndIPv6Brackets) {
  const struct {
    const char* text;
    std::optional<std::string> host;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {" localhost\t", "localhost"},
      {"[::1]", "::1"},
      {"[fe80::1]", "fe80::1"},
      {"[]", "[]"},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"127.0.0.1\r\n", "127.0.0.1"},  // pasted from a terminal
      // Numbers that are not a full dotted IPv4 address would reach a stray address.
      {"70000", std::nullopt},
      {"0", std::nullopt},
      {"0x10", std::nullopt},
      {"2147483648", std::nullopt},
      {"0.5", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.256", std::nullopt},
      {"010.0.0.1", std::nullopt},
      {"255.255.255.255", "255.255.255.255"},
      {"0.0.0.0", "0.0.0.0"},
      // Names that start with a digit stay names.
      {"1password.test", "1password.test"},
      {"3com", "3com"},
      {"::1", "::1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const HostReading reading = ReadHostText(c.text);
    EXPECT_EQ(reading.host, c.host);
    // There is a problem text exactly when no host is given.
    EXPECT_EQ(reading.problem.empty(), c.host.has_value());
  }
}

// Two neighbouring ports this test can occupy, found by asking the system (bounded tries).
struct PortPair {
  // The sockets are held through unique_ptr because QUdpSocket, a QObject, cannot be moved, while
  // PortPair must move out through the optional.
  std::int32_t first = 0;
  std::unique_ptr<QUdpSocket> holdFirst = std::make_unique<QUdpSocket>();
  std::unique_ptr<QUdpSocket> holdSecond = std::make_unique<QUdpSocket>();
};

// The first port comes from the system; the next port up is then tried. first < 65535 keeps first
// + 1 within 16 bits. A failed attempt's sockets are released when its pair is destroyed, and
// after 50 attempts, or when the first bind fails outright, the search gives up.
std::optional<PortPair> HoldTwoNeighbouringPorts() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    PortPair pair;
    if (!pair.holdFirst->bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress))
      return std::nullopt;
    pair.first = pair.holdFirst->localPort();
    if (pair.first < 65535 &&
        pair.holdSecond->bind(QHostAddress::Any, static_cast<quint16>(pair.first + 1),
                              QAbstractSocket::DontShareAddress)) {
      return pair;
    }
  }
  return std::nullopt;
}

TEST(EndpointSetup, BindFallsBackToTheNextPortThenToOneTheSystemPicks) {
  enum class Held { None, First, Both };
  // Each pass holds none, only the first, or both of the two ports.
  for (const Held held : {Held::None, Held::First, Held::Both}) {
    SCOPED_TRACE(static_cast<int>(held));
    auto ports = HoldTwoNeighbouringPorts();
    ASSERT_TRUE(ports.has_value());
    const std::int32_t first = ports->first;
    // Closing a holder frees its port, and the holders still open keep the endpoint off theirs.
    if (held == Held::None)
      ports->holdFirst->close();
    if (held != Held::Both)
      ports->holdSecond->close();

    UdpEndpoint endpoint;
    // Tries the given port, then the next one up, then a port the system picks; only the last case
    // comes with a notice.
    const LocalBinding binding = BindLocalPort(endpoint, first);
    EXPECT_TRUE(endpoint.IsBound());
    EXPECT_EQ(endpoint.BoundPort(), binding.port);
    EXPECT_EQ(endpoint.LocalPort(), binding.port);  // later binds keep to it
    switch (held) {
      case Held::None:
        EXPECT_EQ(binding.port, first);
        EXPECT_EQ(binding.notice, "");
        break;
      case Held::First:
        EXPECT_EQ(binding.port, first + 1);
        EXPECT_EQ(binding.notice, "");
        break;
      case Held::Both:
        EXPECT_NE(binding.port, first);
        EXPECT_NE(binding.port, first + 1);
        EXPECT_GT(binding.port, 0);
        EXPECT_EQ(binding.notice, "Local ports " + std::to_string(first) + " and " +
                                      std::to_string(first + 1) +
                                      " are in use; sending from port " +
                                      std::to_string(binding.port) + " instead.");
        break;
    }
  }
}

TEST(EndpointSetup, FailureOtherThanATakenPortIsRaised) {
  UdpEndpoint endpoint;
  // 70000 is out of range, so BindLocalPort raises InvalidArgument instead of falling back, and
  // the endpoint stays unbound.
  EXPECT_EQ(Attempt([&] { BindLocalPort(endpoint, 70000); }).number, errc::InvalidArgument);
  EXPECT_FALSE(endpoint.IsBound());
}

}  // namespace
}  // namespace tolvex
