// SPDX-License-Identifier: GPL-3.0-or-later
// The send tick's own cost, without a window: in-memory settings, the real steady counter, and
// either a sender that drops the payload or the real UDP endpoint aimed at a loopback socket that
// is bound but never read (its full buffer drops the rest, as a remote host costs nothing here).
// Each benchmark also reports the calling thread's user and system CPU time per tick, and the ticks
// per call (above 1 where interval 0 sends batches). Goals: <= 1 us with constant settings, <= 2
// us with exponential interval and size, null sender.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <memory>

#include "bench/loopback_receiver.h"
#include "endpoint/udp_endpoint.h"
#include "tests/traffic_fakes.h"
#include "traffic/traffic_run.h"

namespace {

// A sender that only counts what it is handed, and takes batches when told to.
tolvex::fakes::Sender NullSender(bool batches = false) {
  tolvex::fakes::Sender sender;
  sender.keeps = false;
  sender.batches = batches;
  return sender;
}

double ThreadSeconds(bool user) {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  const timeval& t = user ? u.ru_utime : u.ru_stime;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

void RunTicks(benchmark::State& state, tolvex::Distribution distribution,
              tolvex::DatagramSender& sender, const char* interval = "50") {
  tolvex::fakes::Display display;
  tolvex::fakes::Timer timer;
  tolvex::RandomSource random;
  tolvex::SteadyCounter counter;
  tolvex::TrafficRun run(display, timer, sender, random, counter);
  tolvex::fakes::CommitStartSettings(run);
  run.ChooseInterval(distribution);
  run.ChooseSize(distribution);
  run.Commit(tolvex::Box::TotalPackets, "-1");  // unlimited: the run never ends
  run.Commit(tolvex::Box::ISconst, interval);
  run.CaptureFrequency();
  run.Start();
  const double user0 = ThreadSeconds(true);
  const double system0 = ThreadSeconds(false);
  for (auto _ : state) {
    run.Tick();
    // Keep the records of the fakes from growing without bound.
    if (timer.intervals.size() > 4096)
      timer.intervals.clear();
    if (display.averages.size() > 4096)
      display.averages.clear();
  }
  // Per tick, not per call: at interval 0 with constant settings one call runs a batch of ticks.
  const double ticks = static_cast<double>(run.Ticks());
  state.counters["ticks/call"] = ticks / static_cast<double>(state.iterations());
  state.counters["user_ns"] = (ThreadSeconds(true) - user0) / ticks * 1e9;
  state.counters["sys_ns"] = (ThreadSeconds(false) - system0) / ticks * 1e9;
  if (!display.messages.empty())
    state.SkipWithError(display.messages.front().c_str());
}

void RunTicksNull(benchmark::State& state, tolvex::Distribution distribution) {
  auto sender = NullSender();
  RunTicks(state, distribution, sender);
}

// The real endpoint, bound on a port the system picks, sending to a receiver that holds its socket
// unread for the whole benchmark.
void RunTicksUdp(benchmark::State& state, tolvex::Distribution distribution,
                 const char* interval = "50") {
  tolvex::bench::Receiver receiver;
  receiver.Hold();
  tolvex::UdpEndpoint endpoint;
  endpoint.SetLocalPort(0);
  endpoint.SetRemoteHost("127.0.0.1");
  endpoint.SetRemotePort(receiver.Port());
  endpoint.Bind();
  RunTicks(state, distribution, endpoint, interval);
}

void BM_TickConstant(benchmark::State& state) {
  RunTicksNull(state, tolvex::Distribution::Constant);
}
BENCHMARK(BM_TickConstant);

void BM_TickUniform(benchmark::State& state) {
  RunTicksNull(state, tolvex::Distribution::Uniform);
}
BENCHMARK(BM_TickUniform);

void BM_TickExponential(benchmark::State& state) {
  RunTicksNull(state, tolvex::Distribution::Exponential);
}
BENCHMARK(BM_TickExponential);

// Interval 0: the ticks of a batch, whose datagrams a sender took at once; what a tick costs
// besides its send.
void BM_TickConstantZeroBatched(benchmark::State& state) {
  auto sender = NullSender(/*batches=*/true);
  RunTicks(state, tolvex::Distribution::Constant, sender, "0");
}
BENCHMARK(BM_TickConstantZeroBatched);

void BM_TickConstantZeroUdp(benchmark::State& state) {
  RunTicksUdp(state, tolvex::Distribution::Constant, "0");
}
BENCHMARK(BM_TickConstantZeroUdp);

void BM_TickConstantUdp(benchmark::State& state) {
  RunTicksUdp(state, tolvex::Distribution::Constant);
}
BENCHMARK(BM_TickConstantUdp);

void BM_TickExponentialUdp(benchmark::State& state) {
  RunTicksUdp(state, tolvex::Distribution::Exponential);
}
BENCHMARK(BM_TickExponentialUdp);

}  // namespace

int main(int argc, char** argv) {
  // The endpoint's socket wants an application object, as in the program.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
