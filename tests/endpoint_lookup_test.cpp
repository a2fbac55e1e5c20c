// SPDX-License-Identifier: GPL-3.0-or-later
// Host names: looked up in the background, answers kept, failures asked again, and the one-time
// sends clicked meanwhile.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "endpoint/udp_endpoint.h"
#include "tests/endpoint_fixture.h"
#include "tests/fake_resolver.h"
#include "traffic/error.h"

namespace tolvex {
namespace {

// An endpoint whose names the test resolves, aimed at the receiver's port.
class EndpointLookupTest : public ::testing::Test {
 protected:
  EndpointLookupTest() {
    resolver_->names[QStringLiteral("receiver.test")] = QHostAddress(QHostAddress::LocalHost);
    endpoint_.SetLocalPort(0);
    endpoint_.SetRemotePort(receiver_.Port());
    endpoint_.SetOnDestinationChanged([this](bool) { ++changed_; });
  }
  void SetUp() override { ASSERT_TRUE(receiver_.Bound()); }
  Receiver receiver_;
  FakeResolver* resolver_ = new FakeResolver;  // owned by endpoint_
  UdpEndpoint endpoint_{std::unique_ptr<HostResolver>(resolver_)};
  int changed_ = 0;  // calls of the destination-changed callback
};

TEST_F(EndpointLookupTest, HostAndPortEditsApplyToTheNextSend) {
  Receiver other{QHostAddress(QHostAddress::LocalHost)};
  ASSERT_TRUE(other.Bound());

  endpoint_.SendData("first");
  endpoint_.Close();
  endpoint_.SetRemotePort(other.Port());
  endpoint_.SendData("second");
  endpoint_.Close();
  endpoint_.SetRemoteHost("nowhere.invalid");
  resolver_->AnswerAll();
  EXPECT_EQ(Attempt([&] { endpoint_.SendData("lost"); }).number, errc::HostNotFound);
  endpoint_.Close();
  endpoint_.SetRemoteHost("127.0.0.1");
  endpoint_.SendData("third");

  for (const char* expected : {"second", "third"}) {
    const auto datagram = other.Next();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->data(), QByteArray(expected));
  }
  const auto first = receiver_.Next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->data(), QByteArray("first"));
  ExpectNothingSentBefore(endpoint_, receiver_);
}

TEST_F(EndpointLookupTest, NothingGoesOutWhileANameIsLookedUp) {
  endpoint_.SetRemoteHost("receiver.test");
  EXPECT_TRUE(endpoint_.AwaitingAddress());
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
  EXPECT_EQ(resolver_->asked.size(), 2u);
  endpoint_.SendData("cached");
  const auto datagram = receiver_.Next();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->data(), QByteArray("cached"));
}

TEST_F(EndpointLookupTest, AnAnswerForAHostNoLongerSetIsOnlyKept) {
  endpoint_.SetRemoteHost("receiver.test");
  endpoint_.SetRemoteHost("127.0.0.1");  // a literal: usable at once
  EXPECT_FALSE(endpoint_.AwaitingAddress());
  const int changes = changed_;
  resolver_->AnswerAll();
  EXPECT_EQ(changed_, changes);
  endpoint_.SendData("literal");
  ASSERT_TRUE(receiver_.Next().has_value());
  endpoint_.SetRemoteHost("receiver.test");
  EXPECT_FALSE(endpoint_.AwaitingAddress());
}

TEST_F(EndpointLookupTest, EmptyAndHugeHostsAreNoDestination) {
  endpoint_.SetRemoteHost("");
  EXPECT_FALSE(endpoint_.AwaitingAddress());
  EXPECT_EQ(Attempt([&] { endpoint_.SendData("x"); }).message, "no remote host is set");
  // A pasted megabyte is no name either, and the message quotes only its start.
  endpoint_.SetRemoteHost(std::string(1 << 20, 'h'));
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
    endpoint_.SetRemoteHost("127.0.0.1");
    resolver_->names.erase(host);
    resolver_->silent.insert(host);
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
    endpoint_.SetFailureKept(std::chrono::milliseconds(0));
    endpoint_.SetRemoteHost("127.0.0.1");
    endpoint_.SetRemoteHost(host.toStdString());  // switching back: a new query already
    ASSERT_EQ(resolver_->asked.size(), asked + 1);
    resolver_->silent.insert(host);
    resolver_->names.erase(host);
    resolver_->AnswerAll();  // fails once more, and has expired at once
    resolver_->silent.erase(host);
    resolver_->names[host] = QHostAddress(QHostAddress::LocalHost);
    switch (c.retry) {
      case Retry::SameHost:
        endpoint_.SetRemoteHost(host.toStdString());
        break;
      case Retry::Start:
        endpoint_.RetryFailedLookup();
        break;
      case Retry::Send:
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
  ASSERT_TRUE(other.Bound());
  resolver_->names[QStringLiteral("receiver.test")] = QHostAddress(QHostAddress::LocalHost);
  std::vector<DroppedSends> dropped;
  std::vector<int> failures;
  endpoint_.SetOnSendsDropped([&](const DroppedSends& d) { dropped.push_back(d); });
  endpoint_.SetOnSendFailed([&](const Error& e) { failures.push_back(e.number()); });
  const struct {
    const char* name;
    std::function<void()> meanwhile;  // while the lookup is pending
    bool sent;                        // to the receiver once the answer is in
    DroppedSends::Change change;      // otherwise
  } cases[] = {
      {"answer", [] {}, true, {}},
      {"host changed", [&] { endpoint_.SetRemoteHost("127.0.0.1"); }, false,
       DroppedSends::Change::Host},
      {"port changed", [&] { endpoint_.SetRemotePort(other.Port()); }, false,
       DroppedSends::Change::Port},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dropped.clear();
    endpoint_.SetRemotePort(receiver_.Port());
    const std::string host = "receiver" + std::to_string(++round) + ".test";
    resolver_->names[QString::fromStdString(host)] = QHostAddress(QHostAddress::LocalHost);
    endpoint_.SetRemoteHost(host);
    endpoint_.SendOnce("one");
    endpoint_.SendOnce("two");
    c.meanwhile();
    resolver_->AnswerAll();
    endpoint_.SetRemotePort(receiver_.Port());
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
      EXPECT_TRUE(dropped.empty());
    } else {
      EXPECT_EQ(got, std::vector<QByteArray>{"marker"});
      ASSERT_EQ(dropped.size(), 1u);
      EXPECT_EQ(dropped[0].count, 2u);
      EXPECT_EQ(dropped[0].change, c.change);
    }
  }
  EXPECT_TRUE(failures.empty());
}

TEST_F(EndpointTest, TheSystemResolverAnswersInTheBackground) {
  endpoint_.SetRemoteHost("localhost");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !endpoint_.AwaitingAddress(); }, 10000));
  endpoint_.SendData("by name");
  const auto datagram = receiver_.Next();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->data(), QByteArray("by name"));
}

}  // namespace
}  // namespace tolvex
