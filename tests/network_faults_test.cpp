// SPDX-License-Identifier: GPL-3.0-or-later
// The window toward hosts that real networks fail: a host nobody holds, a router that answers
// host or network unreachable or prohibited, a link on the way with a smaller MTU, the far side's
// link going down and up, and a name server down and back while the box is left open. Each test
// runs in networks of its own (tests/private_network.h) and skips itself where the kernel refuses.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/box_commits.h"
#include "app/status_lamp.h"
#include "tests/private_network.h"
#include "tests/window_fixture.h"
#include "timer/tick_timer.h"

namespace tolvex {
namespace {

constexpr std::uint32_t kGreen = 0x00FF00u;
constexpr std::uint32_t kAmber = 0x00B0FFu;
constexpr std::uint16_t kFarPort = 9;

class NetworkFaultsTest : public WindowTest {
 protected:
  void SetUp() override {
    if (!net::WhyNoPrivateNetwork().empty())
      GTEST_SKIP() << net::WhyNoPrivateNetwork();
    // Whatever the test's links leave unrouted goes nowhere.
    if (!net::Run("ip route replace unreachable 10.77.0.0/16"))
      GTEST_SKIP() << "the kernel refused an unreachable route";
  }

  // A veth pair: ours, with address/24, up; the other end in peer, with its address, up.
  static bool Link(const std::string& ours, const std::string& address, const net::Peer& peer,
                   const std::string& theirs, const std::string& theirAddress) {
    return net::Run("ip link add name " + ours + " type veth peer name " + theirs) &&
           net::Run("ip link set " + theirs + " netns " + std::to_string(peer.Pid())) &&
           net::Run("ip addr add " + address + "/24 dev " + ours) &&
           net::Run("ip link set " + ours + " up") && peer.Run("ip link set lo up") &&
           peer.Run("ip addr add " + theirAddress + "/24 dev " + theirs) &&
           peer.Run("ip link set " + theirs + " up");
  }

  void Set(const char* box, const QString& text) {
    auto* edit = Get<QLineEdit>(box);
    edit->setText(text);
    window_->Commits().Commit(edit);
  }
  std::uint32_t Lamp() { return Get<StatusLamp>("lblConst")->BackColor(); }
  std::string Tooltip() { return Get<StatusLamp>("lblConst")->toolTip().toStdString(); }

  // The count on the tooltip's line that begins with line, or 0 when there is none.
  std::int64_t Reported(const std::string& line) {
    const std::string tip = Tooltip();
    const std::size_t at = tip.find(line);
    if (at == std::string::npos)
      return 0;
    return std::stoll(tip.substr(at + line.size()));
  }
  // Waits (bounded) until the tooltip counts reports on line.
  bool WaitForReports(const std::string& line, int ms) {
    return QTest::qWaitFor([&] { return Reported(line) > 0; }, ms);
  }

  // Starts the window's run toward host at every interval ms, of size bytes; total -1: unlimited.
  void StartRun(const char* host, const char* total, const char* interval, const char* size = "8") {
    Open();
    Set("txtRemoteHost", QString::fromUtf8(host));
    Set("txtRemotePort", QString::number(kFarPort));
    Set("txtTotalPackets", QString::fromUtf8(total));
    Set("txtISconst", QString::fromUtf8(interval));
    Set("txtPconst", QString::fromUtf8(size));
    Click("btnStartTx");
  }
};

// An address on the link that nobody holds: the neighbour is never found, and the datagrams of a
// finite run die in its queue after the run has ended. The reports that say so reach the lamp and
// the tooltip all the same, and no box. Once the address is there, an unlimited run delivers.
TEST_F(NetworkFaultsTest, AnAbsentHostNeverLooksLikeSuccess) {
  net::Peer far;
  if (!far.Made() || !Link("tfa0", "10.77.1.1", far, "tfa1", "10.77.1.2"))
    GTEST_SKIP() << "the kernel refused a veth pair between namespaces";
  net::FarListener listener(far, kFarPort);
  ASSERT_TRUE(listener.Bound());

  StartRun("10.77.1.99", "100", "2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Get<TickTimer>("Timer1")->Enabled(); }, 10000));
  const std::string line = "\"10.77.1.99\" did not answer (host unreachable): ";
  // The neighbour is given up on after three unanswered requests, a second apart.
  ASSERT_TRUE(WaitForReports(line, 10000)) << Tooltip();
  EXPECT_EQ(window_->Run().State(), RunState::Stopped);
  EXPECT_EQ(Lamp(), kAmber);
  EXPECT_GT(Reported(line), 0);
  EXPECT_LE(Reported(line), 100);
  EXPECT_EQ(window_->Run().FailedTicks(), 0);
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
  EXPECT_EQ(listener.Count(), 0);

  // The host comes: an unlimited run delivers without anyone touching anything more.
  ASSERT_TRUE(far.Run("ip addr add 10.77.1.99/24 dev tfa1"));
  StartRun("10.77.1.99", "-1", "20");
  EXPECT_TRUE(listener.WaitForMoreThan(3, 10000));
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
  Click("btnEndTx");
}

// Behind a router: each report it sends back is counted by what it says, on the lamp (amber) and
// the tooltip, with no box and no failed tick; once the router has a route again, the run delivers
// by itself. Behind a link with a smaller MTU, the one report makes the rest go in fragments.
TEST_F(NetworkFaultsTest, ARoutersReportsAreCountedAndTheRunDeliversOnceTheRouteIsBack) {
  net::Peer router;
  net::Peer far;
  if (!router.Made() || !far.Made() || !Link("tfr0", "10.77.2.1", router, "tfr1", "10.77.2.2") ||
      !router.Run("ip link add name tfr2 type veth peer name tfr3") ||
      !router.Run("ip link set tfr3 netns " + std::to_string(far.Pid())) ||
      !router.Run("ip addr add 10.77.3.1/24 dev tfr2") ||
      !router.Run("ip link set tfr2 mtu 1000 up") || !far.Run("ip link set lo up") ||
      !far.Run("ip addr add 10.77.3.2/24 dev tfr3") || !far.Run("ip link set tfr3 mtu 1000 up") ||
      !far.Run("ip route add default via 10.77.3.1"))
    GTEST_SKIP() << "the kernel refused the router's namespaces and links";
  if (!router.Run("echo 1 > /proc/sys/net/ipv4/ip_forward") ||
      !router.Run("ip route add unreachable 10.77.4.0/24") ||
      !router.Run("ip route add prohibit 10.77.5.0/24"))
    GTEST_SKIP() << "the kernel refused forwarding or the router's routes";
  // Every report the router owes, not one a second.
  static_cast<void>(router.Run("echo 0 > /proc/sys/net/ipv4/icmp_ratelimit"));
  ASSERT_TRUE(net::Run("ip route add 10.77.3.0/24 via 10.77.2.2") &&
              net::Run("ip route add 10.77.4.0/24 via 10.77.2.2") &&
              net::Run("ip route add 10.77.5.0/24 via 10.77.2.2") &&
              net::Run("ip route add 10.77.6.0/24 via 10.77.2.2"));
  // Where each goes once the router has a way there: to the far host, which holds them all.
  ASSERT_TRUE(far.Run("ip addr add 10.77.4.9/32 dev lo") &&
              far.Run("ip addr add 10.77.5.9/32 dev lo") &&
              far.Run("ip addr add 10.77.6.9/32 dev lo"));
  net::FarListener listener(far, kFarPort);
  ASSERT_TRUE(listener.Bound());

  const struct {
    const char* host;
    const char* size;
    std::string line;
    const char* routeBack;  // the router's command that lets them through; none: they go already
  } cases[] = {
      {"10.77.4.9", "8", "\"10.77.4.9\" did not answer (host unreachable): ",
       "ip route replace 10.77.4.0/24 via 10.77.3.2"},
      {"10.77.5.9", "8",
       "Datagrams to \"10.77.5.9\" are refused on the way (administratively "
       "prohibited): ",
       "ip route replace 10.77.5.0/24 via 10.77.3.2"},
      {"10.77.6.9", "8", "\"10.77.6.9\" cannot be reached (network unreachable): ",
       "ip route add 10.77.6.0/24 via 10.77.3.2"},
      {"10.77.3.2", "1400",
       "Datagrams to \"10.77.3.2\" are larger than a link on the way carries (1000 bytes); larger "
       "ones now go in fragments: ",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    messages_.texts.clear();
    StartRun(c.host, "-1", "10", c.size);
    ASSERT_TRUE(WaitForReports(c.line, 5000)) << Tooltip();
    EXPECT_EQ(Lamp(), kAmber);
    EXPECT_EQ(window_->Run().State(), RunState::Running);
    EXPECT_EQ(window_->Run().FailedTicks(), 0);
    EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
    // The count grows while the reports come.
    const std::int64_t first = Reported(c.line);
    if (c.routeBack != nullptr) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return Reported(c.line) > first; }, 5000)) << Tooltip();
      ASSERT_TRUE(router.Run(c.routeBack));
    }
    const std::int64_t before = listener.Count();
    EXPECT_TRUE(listener.WaitForMoreThan(before + 3, 5000));
    EXPECT_EQ(listener.LastSize(), std::stoi(c.size));
    EXPECT_EQ(window_->Run().FailedTicks(), 0);
    EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
    Click("btnEndTx");
  }
}

// The far side's link goes down for a few seconds: the datagrams die in the neighbour queue, and
// the reports say so on the lamp and the tooltip, with no box; once the link is up, the run
// delivers again by itself, and the lamp turns green once the reports have gone from the count.
TEST_F(NetworkFaultsTest, TheFarSidesLinkDownAndUpCostsOnlyItsOwnTime) {
  net::Peer far;
  if (!far.Made() || !Link("tfl0", "10.77.7.1", far, "tfl1", "10.77.7.2"))
    GTEST_SKIP() << "the kernel refused a veth pair between namespaces";
  net::FarListener listener(far, kFarPort);
  ASSERT_TRUE(listener.Bound());

  // At a pace whose datagrams, held for a neighbour that does not answer, fit the send buffer.
  StartRun("10.77.7.2", "-1", "25");
  ASSERT_TRUE(listener.WaitForMoreThan(3, 5000));
  EXPECT_EQ(Lamp(), kGreen);

  ASSERT_TRUE(far.Run("ip link set tfl1 down"));
  const std::string line = "\"10.77.7.2\" did not answer (host unreachable): ";
  ASSERT_TRUE(WaitForReports(line, 15000)) << Tooltip();
  EXPECT_EQ(Lamp(), kAmber);
  const std::int64_t first = Reported(line);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Reported(line) > first; }, 10000)) << Tooltip();

  ASSERT_TRUE(far.Run("ip link set tfl1 up"));
  const std::int64_t before = listener.Count();
  EXPECT_TRUE(listener.WaitForMoreThan(before + 3, 10000));
  // Ten seconds after the last report, the count has none left.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Lamp() == kGreen; }, 20000)) << Tooltip();
  EXPECT_EQ(Reported(line), 0);
  EXPECT_EQ(window_->Run().FailedTicks(), 0);
  EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(u'\n').toStdString();
  Click("btnEndTx");
}

// A message box that someone leaves open: while it is, the test looks on (whileOpen runs inside
// it, as a box's own event loop would run the window); when that returns, the box is closed.
class HeldOpenSink final : public MessageSink {
 public:
  void Show(const QString& text) override {
    texts.append(text);
    if (auto looking = std::exchange(whileOpen, {}))
      looking();
  }
  QStringList texts;
  std::function<void()> whileOpen;
};

// The name server does not answer: one box, left open. Meanwhile the run keeps its pace, failing,
// asks again once the failure's hold has passed, and delivers as soon as the name server is back,
// the box still open. Closing it brings no second box.
TEST_F(NetworkFaultsTest, TheNameServerComesBackWhileItsBoxIsLeftOpen) {
  Receiver receiver;
  ASSERT_TRUE(receiver.Bound());
  HeldOpenSink boxes;
  resolver_ = new FakeResolver;
  window_ = std::make_unique<MainWindow>(&boxes, std::unique_ptr<HostResolver>(resolver_));
  const QString name = QStringLiteral("names.test");
  resolver_->silent.insert(name);
  resolver_->answerAtOnce = true;
  window_->Endpoint().SetFailureKept(std::chrono::milliseconds(200));
  Set("txtRemotePort", QString::number(receiver.Port()));
  Set("txtRemoteHost", name);
  Set("txtTotalPackets", QStringLiteral("-1"));
  Set("txtISconst", QStringLiteral("10"));

  bool lookedOn = false;
  boxes.whileOpen = [&] {
    lookedOn = true;
    // The run goes on behind the box, failing at its pace and asking the name server again.
    const std::int64_t failed = window_->Run().FailedTicks();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Run().FailedTicks() > failed + 10; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return resolver_->asked.size() > 2; }, 5000));
    EXPECT_EQ(Lamp(), kAmber);
    EXPECT_NE(Tooltip().find("ticks failed"), std::string::npos) << Tooltip();
    // The name server is back: the next question after the hold is answered, and the run
    // delivers, the box still open.
    resolver_->silent.erase(name);
    resolver_->names[name] = QHostAddress(QHostAddress::LocalHost);
    EXPECT_TRUE(receiver.Next(5000).has_value());
    EXPECT_TRUE(receiver.Next(5000).has_value());
  };
  Click("btnStartTx");
  ASSERT_TRUE(QTest::qWaitFor([&] { return lookedOn; }, 5000));
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Your favorite error is 11002")))
      << boxes.texts[0].toStdString();
  // Closed: the run goes on sending, and no second box comes.
  const std::int64_t ticks = window_->Run().Ticks();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Run().Ticks() > ticks + 20; }, 5000));
  EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'\n').toStdString();
  EXPECT_GT(receiver.Read(10, 2000).size(), 5u);
  Click("btnEndTx");
  window_.reset();
}

}  // namespace
}  // namespace tolvex
