// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// In-memory stand-ins for the window, the timer, the endpoint and the counter, so the engine can
// be driven tick by tick without a window or a clock.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "traffic/datagram_sender.h"
#include "traffic/error.h"
#include "traffic/interval_timer.h"
#include "traffic/random_source.h"
#include "traffic/run_display.h"
#include "traffic/traffic_run.h"

namespace tolvex::fakes {

// The window's start texts and options, committed to run as the window commits them when it opens.
inline void CommitStartSettings(TrafficRun& run) {
  const std::pair<Box, const char*> texts[] = {
      {Box::TotalPackets, "100"}, {Box::Seed, "25"},      {Box::NumSamples, "10"},
      {Box::ISconst, "50"},       {Box::UniTfrom, "100"}, {Box::UniTto, "2000"},
      {Box::ISexp, "50"},         {Box::ExpTconst, "0"},  {Box::Pconst, "8"},
      {Box::UniPfrom, "1"},       {Box::UniPto, "50"},    {Box::Pexp, "8"},
      {Box::ExpPConst, "0"},      {Box::PacketFill, "F"}};
  for (const auto& [box, text] : texts)
    run.Commit(box, text);
  run.ChooseInterval(Distribution::Constant);
  run.ChooseSize(Distribution::Constant);
}

class Display final : public RunDisplay {
 public:
  void ShowState(RunState shown) override { state = shown; }
  void ShowProgress(float value, float max) override {
    barValue = value;
    barMax = max;
  }
  void ShowAverage(const std::string& text) override { averages.push_back(text); }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (onMessage)
      onMessage();
  }
  void ShowTrouble(const std::string& text) override { trouble = text; }

  RunState state = RunState::Stopped;
  float barMax = 100, barValue = 0;
  std::vector<std::string> averages;
  std::vector<std::string> messages;
  std::string trouble;
  std::function<void()> onMessage;  // runs while the "modal box" is open
};

class Timer final : public IntervalTimer {
 public:
  void SetInterval(std::int32_t ms) override {
    if (ms < 0)
      throw Error(errc::InvalidArgument, "negative interval");
    interval = ms;
    intervals.push_back(ms);
  }
  std::int32_t Interval() const override { return interval; }
  void SetEnabled(bool on) override {
    enabled = on;
    held = false;
  }
  void Reschedule(std::int32_t ms) override {
    SetInterval(ms);
    rescheduled.push_back(ms);
  }
  void SetHeld(bool on) override { held = on && enabled; }
  bool Enabled() const override { return enabled; }
  // Whether a firing would come now.
  bool Fires() const { return enabled && !held; }

  std::int32_t interval = 1;
  bool enabled = false;
  bool held = false;
  std::vector<std::int32_t> intervals;
  std::vector<std::int32_t> rescheduled;
};

class Sender final : public DatagramSender {
 public:
  void SendData(std::string_view text) override {
    if (failWith)
      throw Error(failWith, "send refused");
    sent.emplace_back(text);
  }
  std::size_t MaxPayload() override { return 65507; }
  bool AwaitingAddress() const override { return awaiting; }
  bool LinkFull() const override { return full; }
  void DropWaiting() override { ++drops; }
  void RetryFailedLookup() override { ++retries; }
  std::uint64_t ReportsVersion() const override { return reportsVersion; }
  DestinationReports Reports() const override { return reports; }

  std::vector<std::string> sent;
  int failWith = 0;
  bool awaiting = false;
  bool full = false;  // datagrams accepted wait for the link
  int drops = 0;
  int retries = 0;
  std::uint64_t reportsVersion = 0;
  DestinationReports reports;
};

// Advances by a fixed step each time it is read.
class SteppingCounter final : public Counter {
 public:
  std::int64_t Now() const override { return now += step; }
  std::int64_t Frequency() const override { return frequency; }

  mutable std::int64_t now = 1'000'000;
  std::int64_t step = 10'000'000;  // 10 ms at 1 GHz
  std::int64_t frequency = 1'000'000'000;
};

// A run wired to fakes of everything it drives, with the window's start settings committed.
struct RunRig {
  RunRig() { CommitStartSettings(run); }

  Display display;
  Timer timer;
  Sender sender;
  SteppingCounter counter;
  RandomSource random;
  TrafficRun run{display, timer, sender, random, counter};
};

}  // namespace tolvex::fakes
