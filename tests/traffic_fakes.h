// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// In-memory stand-ins for the window, the timer, the endpoint and the counter, so the engine can
// be driven tick by tick without a window or a clock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/window_design.h"
#include "endpoint/held_datagrams.h"
#include "traffic/box.h"
#include "traffic/box_table.h"
#include "traffic/counter.h"
#include "traffic/datagram_sender.h"
#include "traffic/distribution.h"
#include "traffic/error.h"
#include "traffic/interval_timer.h"
#include "traffic/random_source.h"
#include "traffic/run_display.h"
#include "traffic/traffic_run.h"

namespace tolvex::fakes {

// The start text of the window's box called name, as the window's design gives it.
inline std::string_view StartText(std::string_view name) {
  for (const layout::Control& control : layout::kControls) {
    if (name == control.name)
      return control.caption;
  }
  throw std::logic_error("the window has no control called " + std::string(name));
}

// The window's start texts and options, committed to run as the window commits them when it opens.
inline void CommitStartSettings(TrafficRun& run) {
  for (const BoxRow& row : kBoxTable)
    run.Commit(row.box, StartText(row.name));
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
  // The box opens after the tick; recorded at once all the same.
  void PostMessage(const std::string& text) override {
    messages.push_back(text);
    ++posted;
  }
  void ShowTrouble(const std::string& text) override { trouble = text; }
  void ShowUndelivered(bool shown) override { undelivered = shown; }

  RunState state = RunState::Stopped;
  bool undelivered = false;
  int posted = 0;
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

// The sender of every test: in memory, or in front of a real one (through), and configured for
// the case. It keeps each datagram in order, as the receiver would see them (keeps: off where a
// test counts allocations), and takes batches only when told to. Given a link, it stands for the
// endpoint on a link that is sometimes full: each call to the system takes what the link takes,
// and what it does not take waits, in order, as the endpoint keeps it, until Free() hands it to
// the link again.
class Sender final : public DatagramSender {
 public:
  // How many of count datagrams the link takes on the call-th call to the system (from 0), and
  // the system's code for the first it does not take.
  using Link = std::function<SendTry(int call, std::int32_t count)>;

  Sender() = default;
  // Passes every send on to sender, counting what went out in batches.
  explicit Sender(DatagramSender& sender) : through(&sender), batches(true), keeps(false) {}

  void SendData(std::string_view text) override {
    ++singleSends;
    if (failWith != 0 && singleSends >= failFrom)
      throw Error(failWith, "send refused");
    if (!held.Empty() || Takes(1) < 1) {
      held.Keep(text, 1, false, 0);
      return;
    }
    if (through != nullptr)
      through->SendData(text);
    Took(1, [&] { sent.emplace_back(text); });
    bytes += text.size();
  }
  std::int32_t SendBatch(std::string_view text, std::int32_t most) override {
    if (keeps)
      asked.push_back(most);
    if (!batches || !held.Empty())
      return 0;
    // One offloaded send goes out whole or not at all; what the link does not take waits.
    if (Takes(most) < most) {
      held.Keep(text, most, false, 0);
      return most;
    }
    const std::int32_t taken = through != nullptr ? through->SendBatch(text, most) : most;
    if (taken > 0) {
      Took(taken,
           [&] { sent.insert(sent.end(), static_cast<std::size_t>(taken), std::string(text)); });
      bytes += text.size() * static_cast<std::size_t>(taken);
      batched += taken;
    }
    return taken;
  }
  std::int32_t SendEach(std::span<const std::string_view> texts) override {
    const auto count = static_cast<std::int32_t>(texts.size());
    if (keeps)
      asked.push_back(count);
    if (!batches || !held.Empty())
      return 0;
    if (through != nullptr)
      return Each(texts, through->SendEach(texts));
    const std::int32_t linkTakes = Takes(count);
    const std::int32_t taken = Each(texts, std::min(linkTakes, eachTakesAtMost));
    // The rest of a batch the link did not take waits, and counts as gone.
    if (taken == linkTakes && taken < count) {
      for (auto t = texts.begin() + taken; t != texts.end(); ++t)
        held.Keep(*t, 1, false, 0);
      return count;
    }
    return taken;
  }
  std::size_t MaxPayload() override {
    return through != nullptr ? through->MaxPayload() : kMaxPayloadIPv4;
  }
  bool AwaitingAddress() const override {
    return through != nullptr ? through->AwaitingAddress() : awaiting;
  }
  bool LinkFull() const override {
    return through != nullptr ? through->LinkFull() : full || !held.Empty();
  }
  void DropWaiting() override {
    ++drops;
    held.DropRun();
    if (through != nullptr)
      through->DropWaiting();
  }
  void RetryFailedLookup() override {
    ++retries;
    if (through != nullptr)
      through->RetryFailedLookup();
  }
  std::uint64_t ReportsVersion() const override {
    return through != nullptr ? through->ReportsVersion() : reportsVersion;
  }
  DestinationReports Reports() const override {
    return through != nullptr ? through->Reports() : reports;
  }

  // The link takes what waits, as far as it takes it; true once none waits. A datagram the link
  // refuses for a cause other than being full counts in linkFailures.
  bool Free() {
    using Held = HeldDatagrams<int>;
    const auto take = [&](const Held::Datagram& d, std::int32_t count, bool whole) {
      const std::int32_t n = Takes(count);
      const std::int32_t taken = whole && n < count ? 0 : n;
      if (taken > 0) {
        Took(taken, [&] { sent.insert(sent.end(), static_cast<std::size_t>(taken), d.wire); });
        if (count > 1)
          batched += taken;
      }
      return SendTry{taken, taken < count ? linkCode : 0};
    };
    const Held::Outcome outcome =
        held.SendAll([&](const Held::Datagram& d) { return take(d, d.count, true); },
                     [&](const Held::Datagram& d) { return take(d, 1, false); });
    linkFailures += static_cast<int>(outcome.failures.size());
    return held.Empty();
  }

  DatagramSender* through = nullptr;
  bool batches = false;  // takes equal datagrams in one SendBatch, and SendEach's
  bool keeps = true;     // keeps sent, sends and asked
  // Of each SendEach, how many go out; the rest are refused.
  std::int32_t eachTakesAtMost = kMostBatched;
  // From the failFrom-th single send on (counting from 1), each throws failWith; 0: none does.
  int failWith = 0;
  int failFrom = 1;
  bool awaiting = false;
  bool full = false;  // datagrams accepted wait for the link
  Link link;          // empty: the link takes everything
  int linkCode = 0;
  HeldDatagrams<int> held;
  std::uint64_t reportsVersion = 0;
  DestinationReports reports;

  std::vector<std::string> sent;    // one entry per datagram the link took, in order
  std::vector<std::int32_t> sends;  // per send that went out: 1, or a batch's size
  std::vector<std::int32_t> asked;  // every batch asked for, taken or not
  std::int64_t datagrams = 0;
  std::int64_t batched = 0;  // of them, in batches
  std::size_t bytes = 0;
  int singleSends = 0;  // tried, refused ones too
  int drops = 0;
  int retries = 0;
  int linkFailures = 0;

 private:
  template <typename Keep>
  void Took(std::int32_t count, Keep keep) {
    datagrams += count;
    if (!keeps)
      return;
    sends.push_back(count);
    keep();
  }
  // Records the first taken of texts as gone; taken.
  std::int32_t Each(std::span<const std::string_view> texts, std::int32_t taken) {
    if (taken > 0) {
      Took(taken, [&] { sent.insert(sent.end(), texts.begin(), texts.begin() + taken); });
      for (std::int32_t k = 0; k < taken; ++k)
        bytes += texts[static_cast<std::size_t>(k)].size();
      batched += taken;
    }
    return taken;
  }
  std::int32_t Takes(std::int32_t count) {
    if (!link)
      return count;
    const SendTry answer = link(linkCalls_++, count);
    linkCode = answer.code;
    return std::clamp(answer.sent, 0, count);
  }
  int linkCalls_ = 0;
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
