// SPDX-License-Identifier: GPL-3.0-or-later
// Runs over a real link (veth_link.h), where a datagram stays charged to the socket until the link
// has taken it: a run faster than the link must take the link's pace, never fail a tick.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/status_lamp.h"
#include "bench/bench_stats.h"
#include "endpoint/udp_endpoint.h"
#include "tests/traffic_fakes.h"
#include "tests/veth_link.h"
#include "tests/window_fixture.h"
#include "timer/tick_timer.h"
#include "traffic/error.h"
#include "traffic/traffic_run.h"

namespace tolvex {
namespace {

using veth::Link;
using veth::PeerReceiver;
using veth::Shape;

constexpr std::int32_t kMbit = 1000;  // kbit

// Turns the event loop until done says so or ms have passed: whether done said so. Unlike
// QTest::qWaitFor, it never sleeps between turns, so a timer firing at 1 ms or at interval 0 keeps
// its pace meanwhile.
bool RunEventsUntil(const std::function<bool()>& done, int ms) {
  if (done())
    return true;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done())
      loop.quit();
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  poll.start(5);
  loop.exec();
  return done();
}

void RunEventsFor(int ms) {
  RunEventsUntil([] { return false; }, ms);
}

// A link of the given shape with a receiver at its peer (counting matching apart), and a run aimed
// there, wired as the window wires it (real endpoint, real timer, the timer's firing start as its
// clock), with the window's start settings and commits on top. Without link, why says what the
// system refused; without receiver, nothing else is set up.
struct LinkRun {
  LinkRun(const Shape& shape, std::initializer_list<std::pair<Box, const char*>> commits,
          std::string matching = {}) {
    link = Link::Make(shape, why);
    if (link)
      receiver = link->MakeReceiver(std::move(matching));
    if (!receiver)
      return;
    endpoint.SetLocalPort(0);
    endpoint.SetRemoteHost(Link::kPeer);
    endpoint.SetRemotePort(receiver->Port());
    endpoint.Bind();
    endpoint.SetOnDestinationChanged([this](bool moved) { run.DestinationChanged(moved); });
    endpoint.SetOnLinkChanged([this] { run.LinkChanged(); });
    endpoint.SetOnSendFailed([this](const Error& e) { sendFailures.push_back(e.number()); });
    timer.SetHandler([this] { run.Tick(); });
    fakes::CommitStartSettings(run);
    for (const auto& [box, text] : commits)
      run.Commit(box, text);
    run.CaptureFrequency();
  }
  // The run ends by itself within ms after total ticks, none failed and no message shown, and the
  // peer receives total datagrams. The last ticks' datagrams may still wait for the link when the
  // run stops: they go out as the event loop turns, so it keeps turning while they arrive.
  void ExpectEndsCleanly(std::int64_t total, int ms) {
    ASSERT_TRUE(RunEventsUntil([this] { return run.State() == RunState::Stopped; }, ms))
        << run.Ticks() << " of " << total << " sent";
    EXPECT_EQ(run.Ticks(), total);
    EXPECT_EQ(run.FailedTicks(), 0);
    EXPECT_EQ(display.messages, std::vector<std::string>{});
    EXPECT_TRUE(RunEventsUntil([this] { return !endpoint.LinkFull(); }, ms))
        << "datagrams still wait for the link";
    EXPECT_EQ(receiver->WaitFor(total), total);
  }

  std::string why;
  std::unique_ptr<Link> link;
  std::unique_ptr<PeerReceiver> receiver;
  UdpEndpoint endpoint;
  TickTimer timer;
  fakes::Display display;
  RandomSource random;
  TickStartCounter counter{timer};
  TrafficRun run{display, timer, endpoint, random, counter};
  std::vector<int> sendFailures;  // numbers the one-time Send reported
};

// Sizes Uniform from from to to as a run at constant intervals draws them from the start seed
// (25): floor(from + (to - from + 1) r), one draw a datagram.
std::vector<std::uint16_t> UniformSizes(int from, int to, std::int64_t count) {
  RandomSource source;
  source.RandomReset(-1);
  source.RandomSeed(25);
  std::vector<std::uint16_t> sizes;
  for (std::int64_t i = 0; i < count; ++i) {
    sizes.push_back(static_cast<std::uint16_t>(
        std::floor(from + (to - from + 1.0) * static_cast<double>(source.RandomNext()))));
  }
  return sizes;
}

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

struct ExactCase {
  const char* name;
  std::vector<std::pair<Box, const char*>> commits;
  Distribution size;
  std::vector<std::uint16_t> sizes;  // what arrives, in order
};

// Interval 0 over a 20 Mbit/s link, far slower than the run, whose queue is deep or shallow: every
// datagram arrives, in the seeded order, the run ends by itself, and no tick fails. (The link takes
// 50,000 datagrams of 8 bytes a second; fewer would all fit in the socket's buffer and the link's
// queue at once.)
TEST(LinkRun, IntervalZeroOverA20MbitLinkDeliversExactlyItsTotal) {
  const ExactCase cases[] = {
      {"Constant 8 bytes",
       {{Box::TotalPackets, "100000"}},
       Distribution::Constant,
       std::vector<std::uint16_t>(100000, 8)},
      {"Constant 1400 bytes",
       {{Box::TotalPackets, "3000"}, {Box::Pconst, "1400"}},
       Distribution::Constant,
       std::vector<std::uint16_t>(3000, 1400)},
      {"Uniform 1 to 1400 bytes",
       {{Box::TotalPackets, "3000"}, {Box::UniPfrom, "1"}, {Box::UniPto, "1400"}},
       Distribution::Uniform,
       UniformSizes(1, 1400, 3000)},
  };
  // Deep: the socket's buffer fills first (EAGAIN). Shallow: tbf's queue drops first (ENOBUFS),
  // and would split a batch offloaded as one send, dropping segments unseen.
  const std::pair<const char*, Shape> shapes[] = {
      {"deep queue", {.rateKbit = 20 * kMbit}},
      {"shallow queue", {.rateKbit = 20 * kMbit, .queueBytes = 3000, .burstBytes = 3000}}};
  for (const auto& [shapeName, shape] : shapes)
    for (const ExactCase& c : cases) {
      SCOPED_TRACE(std::string(shapeName) + ", " + c.name);
      LinkRun rig(shape, {{Box::ISconst, "0"}});
      if (!rig.link)
        GTEST_SKIP() << rig.why;
      ASSERT_NE(rig.receiver, nullptr);
      for (const auto& [box, text] : c.commits)
        rig.run.Commit(box, text);
      rig.run.ChooseSize(c.size);

      rig.run.Start();
      rig.ExpectEndsCleanly(static_cast<std::int64_t>(c.sizes.size()), 60000);
      EXPECT_EQ(rig.receiver->Dropped(), 0);
      EXPECT_EQ(rig.receiver->Other(), 0);
      EXPECT_TRUE(rig.receiver->Sizes() == c.sizes) << "the sizes arrived out of the seeded order";
    }
}

// 1400 bytes every 1 ms (11 Mbit/s) over a 2 Mbit/s link: the link's pace, whether its queue is
// deep (the socket's buffer fills first: EAGAIN) or shallow (the queue drops: ENOBUFS). The run
// ends by itself with every datagram delivered and no tick failed. (Five times the link's rate
// asked, so a timer slowed by a busy machine still asks more than the link takes.)
TEST(LinkRun, APaceAboveTheLinksEndsByItselfWithNoFailure) {
  const std::pair<const char*, std::int32_t> queues[] = {{"deep queue", 1 << 20},
                                                         {"shallow queue", 3000}};
  for (const auto& [name, queueBytes] : queues) {
    SCOPED_TRACE(name);
    LinkRun rig({.rateKbit = 2 * kMbit, .queueBytes = queueBytes, .burstBytes = 3000},
                {{Box::TotalPackets, "500"}, {Box::ISconst, "1"}, {Box::Pconst, "1400"}});
    if (!rig.link)
      GTEST_SKIP() << rig.why;
    ASSERT_NE(rig.receiver, nullptr);

    rig.run.Start();
    rig.ExpectEndsCleanly(500, 30000);
    EXPECT_EQ(rig.receiver->Sizes(), std::vector<std::uint16_t>(500, 1400));
  }
}

// 65,507-byte datagrams at interval 0 over a 1 Mbit/s link: each takes half a second to cross, so
// the run spends its time waiting for the link. End then stops it: the run is stopped, and nothing
// more is handed to the system after it.
TEST(LinkRun, EndDuringALongWaitForTheLinkStopsTheRun) {
  LinkRun rig({.rateKbit = 1 * kMbit, .queueBytes = 256 * 1024},
              {{Box::TotalPackets, "-1"}, {Box::ISconst, "0"}, {Box::Pconst, "65507"}});
  if (!rig.link)
    GTEST_SKIP() << rig.why;
  ASSERT_NE(rig.receiver, nullptr);
  const auto& receiver = rig.receiver;

  rig.run.Start();
  // Long enough for the socket's buffer to fill and the run to wait.
  ASSERT_TRUE(RunEventsUntil([&] { return receiver->Count() >= 1; }, 10000));
  RunEventsFor(500);
  EXPECT_EQ(rig.run.FailedTicks(), 0);
  EXPECT_EQ(rig.display.messages, std::vector<std::string>{});
  EXPECT_NE(rig.run.State(), RunState::Failing);

  rig.run.End();
  EXPECT_EQ(rig.run.State(), RunState::Stopped);
  EXPECT_FALSE(rig.timer.Enabled());
  const std::int64_t ticks = rig.run.Ticks();
  // This namespace's UDP counter: only this process sends here.
  const std::int64_t handed = bench::UdpOutDatagrams();
  RunEventsFor(300);
  EXPECT_EQ(rig.run.Ticks(), ticks);
  EXPECT_EQ(bench::UdpOutDatagrams(), handed);
  EXPECT_EQ(rig.display.messages, std::vector<std::string>{});
}

// The one-time Send while a run keeps the link full: each message waits its turn and arrives;
// none fails.
TEST(LinkRun, OneTimeSendOnAFullLinkArrives) {
  const std::string message = OneTimeMessage.toStdString();
  LinkRun rig({.rateKbit = 5 * kMbit},
              {{Box::TotalPackets, "-1"}, {Box::ISconst, "0"}, {Box::Pconst, "65507"}}, message);
  if (!rig.link)
    GTEST_SKIP() << rig.why;
  ASSERT_NE(rig.receiver, nullptr);
  const auto& receiver = rig.receiver;

  rig.run.Start();
  ASSERT_TRUE(RunEventsUntil([&] { return receiver->Count() >= 1; }, 10000));
  RunEventsFor(300);
  for (int i = 0; i < 5; ++i) {
    rig.endpoint.SendOnce(message);
    RunEventsFor(20);
  }
  EXPECT_TRUE(RunEventsUntil([&] { return receiver->Matching() == 5; }, 15000))
      << receiver->Matching() << " of 5 arrived";
  EXPECT_EQ(rig.sendFailures, std::vector<int>{});
  EXPECT_EQ(rig.run.FailedTicks(), 0);
  EXPECT_EQ(rig.display.messages, std::vector<std::string>{});
  rig.run.End();
}

// The window at interval 0 over a 50 Mbit/s link, as a user would try it: 3000 x 1400 bytes all
// arrive and the run ends by itself, the lamp stays green, no box opens, and Send, clicked while
// the run fills the link, gets its message through.
class LinkWindowTest : public WindowTest {};

TEST_F(LinkWindowTest, IntervalZeroOverASlowLinkEndsByItselfAndSendGetsThrough) {
  std::string why;
  const auto link = Link::Make({.rateKbit = 50 * kMbit}, why);
  if (!link)
    GTEST_SKIP() << why;
  const auto receiver = link->MakeReceiver(OneTimeMessage.toStdString());
  ASSERT_NE(receiver, nullptr);
  Open();
  Get<QLineEdit>("txtRemoteHost")->setText(QString::fromLatin1(Link::kPeer));
  Get<QLineEdit>("txtRemotePort")->setText(QString::number(receiver->Port()));
  Get<QLineEdit>("txtTotalPackets")->setText(QStringLiteral("3000"));
  Get<QLineEdit>("txtISconst")->setText(QStringLiteral("0"));
  Get<QLineEdit>("txtPconst")->setText(QStringLiteral("1400"));
  auto* timer = Get<TickTimer>("Timer1");

  QTest::mouseClick(Get<QPushButton>("btnStartTx"), Qt::LeftButton);
  // The link takes 0.7 s for the run; it is full well before.
  RunEventsFor(200);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(Get<StatusLamp>("lblConst")->BackColor(), 0x00FF00u);
  for (int i = 0; i < 3; ++i)
    QTest::mouseClick(Get<QPushButton>("btnSend"), Qt::LeftButton);
  EXPECT_EQ(Get<StatusLamp>("lblConst")->BackColor(), 0x00FF00u);
  ASSERT_TRUE(RunEventsUntil([&] { return !timer->Enabled(); }, 30000))
      << window_->Run().Ticks() << " of 3000 sent";
  EXPECT_EQ(window_->Run().Ticks(), 3000);
  EXPECT_EQ(window_->Run().FailedTicks(), 0);
  EXPECT_EQ(messages_.texts, QStringList{});
  // The last ticks' datagrams may still wait for the link: the window sends them as its event
  // loop turns.
  EXPECT_TRUE(RunEventsUntil([&] { return receiver->Count() >= 3003; }, 30000));
  EXPECT_EQ(receiver->WaitFor(3003), 3003);
  EXPECT_EQ(receiver->Matching(), 3);
  EXPECT_EQ(receiver->Sizes(), std::vector<std::uint16_t>(3000, 1400));
}

}  // namespace
}  // namespace tolvex
