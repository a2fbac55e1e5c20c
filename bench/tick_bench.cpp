// The send tick's own cost, without a window or a socket: in-memory settings, a sender that drops
// the payload, and the real steady counter. Goals: <= 1 us with constant settings, <= 2 us with
// exponential interval and size.
#include <benchmark/benchmark.h>

#include "tests/traffic_fakes.h"
#include "traffic/traffic_run.h"

namespace {

class NullSender final : public tolvex::DatagramSender {
 public:
  void SendData(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  std::size_t MaxPayload() override { return 65507; }
  bool AwaitingAddress() const override { return false; }
};

void RunTicks(benchmark::State& state, tolvex::Distribution distribution) {
  tolvex::fakes::Settings settings;
  settings.interval = distribution;
  settings.size = distribution;
  settings.text[tolvex::Box::TotalPackets] = "-1";  // unlimited: the run never ends
  tolvex::fakes::Display display;
  tolvex::fakes::Timer timer;
  NullSender sender;
  tolvex::RandomSource random;
  tolvex::SteadyCounter counter;
  tolvex::TrafficRun run(settings, display, timer, sender, random, counter);
  run.CaptureFrequency();
  run.Start();
  for (auto _ : state) {
    run.Tick();
    // Keep the records of the fakes from growing without bound.
    if (timer.intervals.size() > 4096)
      timer.intervals.clear();
    if (display.averages.size() > 4096)
      display.averages.clear();
  }
  if (!display.messages.empty())
    state.SkipWithError(display.messages.front().c_str());
}

void BM_TickConstant(benchmark::State& state) {
  RunTicks(state, tolvex::Distribution::Constant);
}
BENCHMARK(BM_TickConstant);

void BM_TickUniform(benchmark::State& state) {
  RunTicks(state, tolvex::Distribution::Uniform);
}
BENCHMARK(BM_TickUniform);

void BM_TickExponential(benchmark::State& state) {
  RunTicks(state, tolvex::Distribution::Exponential);
}
BENCHMARK(BM_TickExponential);

}  // namespace

BENCHMARK_MAIN();
