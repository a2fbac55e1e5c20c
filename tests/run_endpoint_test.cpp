// SPDX-License-Identifier: GPL-3.0-or-later
// A run sending through the real endpoint, as the window drives it: counted at the receiver, toward
// a port where nobody listens, and toward a host whose lookup failed.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "endpoint/message_batch.h"
#include "endpoint/segment_offload.h"
#include "endpoint/udp_endpoint.h"
#include "tests/fake_resolver.h"
#include "tests/loopback_receiver.h"
#include "tests/traffic_fakes.h"
#include "traffic/error.h"
#include "traffic/traffic_run.h"

namespace tolvex {
namespace {

constexpr bool kOffloads = SegmentOffload::kOnThisSystem;
// Equal datagrams go out together: offloaded, or each its own in one batch (a sendto each on
// Windows).
constexpr bool kBatches = kOffloads || MessageBatch::Available();

// A run at interval 0 through the real endpoint, bound and aimed at port on 127.0.0.1, as the
// window drives it, with the batches counted on their way.
struct BatchRig {
  BatchRig(quint16 port, const char* total, Distribution size = Distribution::Constant) {
    endpoint.SetLocalPort(0);
    endpoint.SetRemoteHost("127.0.0.1");
    endpoint.SetRemotePort(port);
    endpoint.Bind();
    fakes::CommitStartSettings(run);
    run.Commit(Box::TotalPackets, total);
    run.Commit(Box::ISconst, "0");
    run.ChooseSize(size);
    run.CaptureFrequency();
    run.Start();
  }
  UdpEndpoint endpoint;
  // Counts the batches on their way to the endpoint.
  fakes::Sender sender{endpoint};
  fakes::Display display;
  fakes::Timer timer;
  RandomSource random;
  SteadyCounter counter;
  TrafficRun run{display, timer, sender, random, counter};
};

// The run as the window drives it at interval 0, with the real endpoint: every datagram arrives,
// no more, each of the size set, and where the system batches most of them went out in batches.
TEST(UdpEndpointBatch, AFiniteRunAtIntervalZeroDeliversExactlyItsTotal) {
  Receiver receiver;
  ASSERT_TRUE(receiver.Bound());
  BatchRig rig(receiver.Port(), "10000");
  auto& [endpoint, sender, display, timer, random, counter, run] = rig;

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
  if (kBatches) {
    EXPECT_GT(sender.batched, 9000);
  }
}

// Nobody listening on the port: every report for a batch would refuse the batch after it. The run
// keeps sending without a failed tick, equal datagrams in batches, and the lamp's tooltip counts
// the reports as they come (it follows them once a second). Drawn sizes go on too, though on
// loopback the report for a batch's first datagram refuses its second: what is left goes singly.
TEST(UdpEndpointBatch, NobodyListeningKeepsTheBatchesGoingAndTheTooltipCounting) {
  if (!kOffloads)
    GTEST_SKIP() << "no offloaded batches on this system";
  for (const Distribution size : {Distribution::Constant, Distribution::Uniform}) {
    SCOPED_TRACE(size == Distribution::Constant ? "equal datagrams" : "drawn sizes");
    const quint16 closed = ClosedPort();
    ASSERT_NE(closed, 0);
    BatchRig rig(closed, "-1", size);
    const auto& display = rig.display;
    const auto& sender = rig.sender;
    auto& run = rig.run;

    const std::string prefix =
        "\"127.0.0.1\" reports nothing listening on port " + std::to_string(closed) + ": ";
    const auto reported = [&]() -> std::int64_t {
      if (display.trouble.rfind(prefix, 0) != 0)
        return 0;
      return std::stoll(display.trouble.substr(prefix.size()));
    };
    // Until the tooltip has shown a count and then a higher one (it follows the reports once a
    // second), and the run has gone on for a thousand ticks since the first; bounded. How fast the
    // run goes is not this test's business: that reports fail no tick is the run's rule, proven on
    // the run rig, and this checks the endpoint's reports reach it.
    std::int64_t first = 0;
    std::int64_t batchedAtFirst = 0;
    std::int64_t ticksAtFirst = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline &&
           (first == 0 || reported() <= first || run.Ticks() < ticksAtFirst + 1000)) {
      run.Tick();
      if (first == 0 && reported() > 0) {
        first = reported();
        batchedAtFirst = sender.batched;
        ticksAtFirst = run.Ticks();
      }
    }
    EXPECT_GT(first, 0) << display.trouble;
    EXPECT_GT(reported(), first) << display.trouble;
    // Sends went on after the reports began, and nothing failed: equal datagrams in batches, drawn
    // sizes with batches among them.
    EXPECT_GE(run.Ticks(), ticksAtFirst + 1000);
    if (size == Distribution::Constant) {
      EXPECT_GT(sender.batched, batchedAtFirst + 1000);
    } else {
      EXPECT_GT(sender.batched, batchedAtFirst);
    }
    EXPECT_EQ(run.FailedTicks(), 0);
    EXPECT_EQ(run.State(), RunState::Running);
  }
}

// A failed lookup (a name server that does not answer) is held for a while; a running run asks
// again by itself once the hold has passed, waits for the answer and goes on.
TEST(RunWithEndpoint, AFailedLookupIsAskedAgainByTheRunOnceItsHoldHasPassed) {
  Receiver receiver;
  ASSERT_TRUE(receiver.Bound());
  auto* resolver = new FakeResolver;
  UdpEndpoint endpoint{std::unique_ptr<HostResolver>(resolver)};
  endpoint.SetLocalPort(0);
  endpoint.SetRemotePort(receiver.Port());
  fakes::Display display;
  fakes::Timer timer;
  RandomSource random;
  SteadyCounter counter;
  TrafficRun run(display, timer, endpoint, random, counter);
  endpoint.SetOnDestinationChanged([&](bool moved) { run.DestinationChanged(moved); });
  fakes::CommitStartSettings(run);
  run.Commit(Box::TotalPackets, "-1");
  run.Commit(Box::ISconst, "5");
  run.CaptureFrequency();

  const QString host = QStringLiteral("flaky.test");
  resolver->silent.insert(host);
  endpoint.SetFailureKept(std::chrono::hours(1));
  endpoint.SetRemoteHost(host.toStdString());
  run.Start();
  run.Tick();
  EXPECT_EQ(run.State(), RunState::Waiting);
  resolver->AnswerAll();  // no answer from the name server
  for (int i = 0; i < 3; ++i)
    run.Tick();
  EXPECT_EQ(run.FailedTicks(), 3);
  EXPECT_EQ(resolver->asked.size(), 1u);  // held: not asked again yet

  // The name server is back; the hold passes.
  resolver->silent.erase(host);
  resolver->names[host] = QHostAddress(QHostAddress::LocalHost);
  endpoint.SetFailureKept(std::chrono::milliseconds(0));
  run.Tick();
  EXPECT_EQ(resolver->asked.size(), 2u);
  EXPECT_EQ(run.State(), RunState::Waiting);
  resolver->AnswerAll();
  // Going again; amber still, as three of its recent ticks failed.
  EXPECT_EQ(run.State(), RunState::Failing);
  EXPECT_TRUE(timer.enabled);
  run.Tick();
  EXPECT_EQ(run.FailedTicks(), 3);
  EXPECT_EQ(receiver.UntilMarker(), std::vector<QByteArray>{QByteArray(8, 'F')});
}

}  // namespace
}  // namespace tolvex
