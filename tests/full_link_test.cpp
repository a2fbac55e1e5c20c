// SPDX-License-Identifier: GPL-3.0-or-later
// A real full link without a second host: loopback in a network namespace of the test's own, slowed
// by a tbf qdisc, so each datagram stays charged to the sending socket until the qdisc lets it go.
// A deep queue fills the socket's send buffer (EAGAIN); a shallow one drops at the queue (ENOBUFS,
// with IP_RECVERR). The run, as the window drives it with the real timer, must wait for the link
// and deliver exactly its total, with no failure and no box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <string>

#include "endpoint/udp_endpoint.h"
#include "tests/loopback_receiver.h"
#include "tests/traffic_fakes.h"
#include "timer/tick_timer.h"
#include "traffic/traffic_run.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace tolvex {
namespace {

using namespace std::chrono_literals;

class FullLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef __linux__
    // Only this thread, which opens every socket here, moves; the machine's own interfaces are
    // never seen from it.
    if (::unshare(CLONE_NEWNET) != 0) {
      skip_ = "no network namespace of our own (needs CAP_SYS_ADMIN)";
      return;
    }
    if (std::system("ip link set lo up 2>/dev/null") != 0)
      skip_ = "cannot bring loopback up in the namespace (no ip command?)";
#else
    skip_ = "Linux only";
#endif
  }
  void SetUp() override {
    if (!skip_.empty())
      GTEST_SKIP() << skip_;
  }
  // Shapes loopback with a tbf qdisc; false when tc refuses.
  static bool Shape(const std::string& tbf) {
    return std::system(("tc qdisc replace dev lo root tbf " + tbf + " 2>/dev/null").c_str()) == 0;
  }

  static std::string skip_;
};
std::string FullLinkTest::skip_;

// The run, the real timer and the endpoint, wired as the window wires them.
struct LinkRig {
  explicit LinkRig(quint16 port, const char* total, const char* size) {
    endpoint.SetLocalPort(0);
    endpoint.SetRemoteHost("127.0.0.1");
    endpoint.SetRemotePort(port);
    endpoint.Bind();
    endpoint.SetOnLinkChanged([this] {
      ++linkChanges;
      run.LinkChanged();
    });
    endpoint.SetOnSendFailed([this](const Error& e) { failures.push_back(e.what()); });
    timer.SetHandler([this] {
      run.Tick();
      fullSeen = fullSeen || endpoint.LinkFull();
    });
    fakes::CommitStartSettings(run);
    run.Commit(Box::TotalPackets, total);
    run.Commit(Box::ISconst, "0");
    run.Commit(Box::Pconst, size);
    run.CaptureFrequency();
  }

  UdpEndpoint endpoint;
  TickTimer timer;
  fakes::Display display;
  RandomSource random;
  SteadyCounter counter;
  TrafficRun run{display, timer, endpoint, random, counter};
  int linkChanges = 0;
  bool fullSeen = false;
  std::vector<std::string> failures;
};

// Turns the event loop until done() or the deadline; a wake-up every 50 ms bounds each wait.
template <typename Done>
bool TurnUntil(Done done, std::chrono::seconds limit) {
  QTimer wake;
  wake.start(50);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

TEST_F(FullLinkTest, AFiniteRunAtIntervalZeroWaitsForTheLinkAndDeliversExactlyItsTotal) {
  const struct {
    const char* name;
    const char* tbf;
    const char* total;
    const char* size;
  } cases[] = {
      // About 0.5 s each.
      {"deep queue: the send buffer fills", "rate 40mbit burst 32kb limit 4mb", "1500", "1400"},
      // Drawn sizes: each datagram its own skb, which the queue drops and the send tells. (An
      // offloaded batch the qdisc splits loses segments unseen until the queue is quite full.)
      {"shallow queue: the queue drops", "rate 40mbit burst 32kb limit 20kb", "1500", ""},
      {"small datagrams, deep queue", "rate 4mbit burst 8kb limit 4mb", "2000", "100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!Shape(c.tbf))
      GTEST_SKIP() << "tc refuses a tbf qdisc on loopback";
    Receiver receiver;
    ASSERT_TRUE(receiver.Bound());
    LinkRig rig(receiver.Port(), c.total, c.size);
    const int total = std::stoi(c.total);
    int received = 0;
    int wrong = 0;
    rig.run.Start();
    if (*c.size == 0) {
      rig.run.Commit(Box::UniPfrom, "1000");
      rig.run.Commit(Box::UniPto, "1400");
      rig.run.ChooseSize(Distribution::Uniform);
    }
    const bool done = TurnUntil(
        [&] {
          while (auto d = receiver.Next(0)) {
            ++received;
            const auto size = d->data().size();
            wrong +=
                (*c.size == 0 ? size >= 1000 && size <= 1400 : size == std::stoi(c.size)) ? 0 : 1;
          }
          return received >= total && rig.run.State() == RunState::Stopped;
        },
        30s);
    EXPECT_TRUE(done) << received << " of " << total << " arrived, " << rig.run.Ticks() << " ticks";
    EXPECT_TRUE(rig.fullSeen) << "the link was never full: the test shows nothing";
    EXPECT_EQ(rig.run.Ticks(), total);
    EXPECT_EQ(rig.run.FailedTicks(), 0);
    EXPECT_TRUE(rig.display.messages.empty());
    EXPECT_TRUE(rig.failures.empty());
    EXPECT_EQ(received, total);
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(rig.endpoint.LinkFull());
  }
}

TEST_F(FullLinkTest, EndDropsWhatWaitsAtOnceAndAOneTimeSendWaitsItsTurn) {
  // 1 Mbit/s, the largest datagrams: each takes half a second on the link.
  if (!Shape("rate 1mbit burst 70kb limit 8mb"))
    GTEST_SKIP() << "tc refuses a tbf qdisc on loopback";
  Receiver receiver;
  ASSERT_TRUE(receiver.Bound());
  LinkRig rig(receiver.Port(), "-1", "65507");
  rig.run.Start();
  ASSERT_TRUE(TurnUntil([&] { return rig.endpoint.LinkFull(); }, 10s));
  EXPECT_EQ(rig.run.State(), RunState::Running);

  // A one-time Send on the full link is not lost: it goes once what waits before it has.
  rig.endpoint.SendOnce("one-time");
  EXPECT_TRUE(rig.failures.empty());
  const auto ticks = rig.run.Ticks();
  rig.run.End();
  EXPECT_EQ(rig.run.State(), RunState::Stopped);
  EXPECT_TRUE(rig.endpoint.LinkFull()) << "the one-time message still waits";
  bool arrived = false;
  EXPECT_TRUE(TurnUntil(
      [&] {
        while (auto d = receiver.Next(0))
          arrived = arrived || d->data() == QByteArray("one-time");
        return arrived;
      },
      20s));
  EXPECT_FALSE(rig.endpoint.LinkFull());
  EXPECT_EQ(rig.run.Ticks(), ticks);
  EXPECT_TRUE(rig.failures.empty());
}

}  // namespace
}  // namespace tolvex
