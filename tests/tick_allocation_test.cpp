// SPDX-License-Identifier: GPL-3.0-or-later
// The send tick allocates nothing once a run is under way: every global operator new of this test
// program is counted, and a run's ticks after warm-up must not add to the count. Its own test
// program, so that the replacement touches no other test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "tests/traffic_fakes.h"
#include "traffic/traffic_run.h"

namespace {
std::atomic<std::int64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace tolvex {
namespace {

// Stand-ins that keep no records, so that only the run's own allocations count.
class QuietDisplay final : public RunDisplay {
 public:
  void ShowState(RunState) override {}
  void ShowProgress(float, float) override {}
  void ShowAverage(const std::string&) override { ++averages; }
  void ShowMessage(const std::string&) override { ++messages; }
  void ShowTrouble(const std::string&) override {}
  int averages = 0;
  int messages = 0;
};

class QuietTimer final : public IntervalTimer {
 public:
  void SetInterval(std::int32_t ms) override { interval = ms; }
  std::int32_t Interval() const override { return interval; }
  void SetEnabled(bool on) override { enabled = on; }
  void Reschedule(std::int32_t ms) override { interval = ms; }
  void SetHeld(bool) override {}
  bool Enabled() const override { return enabled; }
  std::int32_t interval = 1;
  bool enabled = false;
};

class CountingSender final : public DatagramSender {
 public:
  void SendData(std::string_view text) override {
    ++sent;
    bytes += text.size();
  }
  std::size_t MaxPayload() override { return 65507; }
  bool AwaitingAddress() const override { return false; }
  std::int32_t SendBatch(std::string_view text, std::int32_t most) override {
    if (!batches)
      return 0;
    sent += most;
    bytes += text.size() * static_cast<std::size_t>(most);
    return most;
  }
  std::int32_t SendEach(std::span<const std::string_view> texts) override {
    if (!batches)
      return 0;
    for (const std::string_view text : texts)
      bytes += text.size();
    sent += static_cast<std::int64_t>(texts.size());
    return static_cast<std::int32_t>(texts.size());
  }
  std::int64_t sent = 0;
  std::size_t bytes = 0;
  bool batches = false;
};

TEST(TickAllocation, NoTickAllocatesOnceTheRunIsUnderWay) {
  // Exponential sizes have no upper bound: a new largest packet may still grow the buffer once,
  // which is not a cost per tick, so sizes here are constant or uniform.
  const struct {
    const char* name;
    Distribution interval;
    Distribution size;
    const char* constantSize;
    const char* fill;
    const char* constantInterval = "50";
    bool batches = false;  // the sender takes the datagrams of interval 0 in batches
  } cases[] = {
      {"start settings", Distribution::Constant, Distribution::Constant, "8", "F"},
      {"uniform interval and size", Distribution::Uniform, Distribution::Uniform, "8", "F"},
      {"exponential interval", Distribution::Exponential, Distribution::Uniform, "8", "F"},
      {"past the short-string buffer", Distribution::Constant, Distribution::Constant, "1000", "F"},
      {"two-byte fill character", Distribution::Constant, Distribution::Constant, "100",
       "\xC3\xA9"},
      {"interval 0 in batches", Distribution::Constant, Distribution::Constant, "8", "F", "0",
       true},
      {"interval 0, drawn sizes in batches", Distribution::Constant, Distribution::Uniform, "8",
       "F", "0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuietDisplay display;
    QuietTimer timer;
    CountingSender sender;
    sender.batches = c.batches;
    RandomSource random;
    SteadyCounter counter;
    TrafficRun run(display, timer, sender, random, counter);
    fakes::CommitStartSettings(run);
    run.ChooseInterval(c.interval);
    run.ChooseSize(c.size);
    run.Commit(Box::TotalPackets, "-1");
    run.Commit(Box::Pconst, c.constantSize);
    run.Commit(Box::PacketFill, c.fill);
    run.Commit(Box::ISconst, c.constantInterval);
    run.CaptureFrequency();
    run.Start();
    for (int i = 0; i < 1000; ++i)
      run.Tick();
    const std::int64_t before = allocations.load();
    for (int i = 0; i < 10000; ++i)
      run.Tick();
    EXPECT_EQ(allocations.load() - before, 0);
    const std::int64_t ticks = c.batches ? 11000 * SendBatch::kMostTicks : 11000;
    EXPECT_EQ(run.Ticks(), ticks);
    EXPECT_EQ(sender.sent, ticks);
    EXPECT_EQ(display.messages, 0);
    EXPECT_EQ(display.averages, ticks / 10);
  }
}

}  // namespace
}  // namespace tolvex
