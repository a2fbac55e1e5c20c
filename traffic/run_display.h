// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The small interfaces through which the engine drives what the window shows, and the settings it
// is handed. The window implements them; tests and benchmarks use in-memory ones.
namespace tolvex {

// The boxes the engine reads. The window hands each box's text to the run when it is committed
// (TrafficRun::Commit); the run keeps the one copy.
enum class Box {
  TotalPackets,  // txtTotalPackets
  Seed,          // txtSeed
  NumSamples,    // txtNumSamples
  ISconst,       // txtISconst
  UniTfrom,      // txtUniTfrom
  UniTto,        // txtUniTto
  ISexp,         // txtISexp
  ExpTconst,     // txtExpTconst
  Pconst,        // txtPconst
  UniPfrom,      // txtUniPfrom
  UniPto,        // txtUniPto
  Pexp,          // txtPexp
  ExpPConst,     // txtExpPConst
  PacketFill,    // txtPacketFill
};
// How many boxes there are: PacketFill is the last.
inline constexpr std::size_t kBoxCount = static_cast<std::size_t>(Box::PacketFill) + 1;

// The first selected option of a group, tested in the order Constant, Uniform, Exponential.
enum class Distribution { Constant, Uniform, Exponential, None };

// Where a run stands. Stopped: no run, or it has ended. Running: the timer fires the send tick and
// the latest tick went well. Failing: the latest tick failed; the timer goes on. Waiting: the
// remote host's address is being looked up; nothing is sent or counted until it is known. Paused:
// the timer is off and the run keeps its count, payload and progress for Resume.
enum class RunState { Stopped, Running, Failing, Waiting, Paused };

// What the window shows of a run. The window decides how a state looks (lamp colour, which
// buttons show, whether the bar shows).
class RunDisplay {
 public:
  virtual ~RunDisplay() = default;

  virtual void ShowState(RunState state) = 0;
  // The progress bar: value of max, from 0. Both are 32-bit floats, passed exactly.
  virtual void ShowProgress(float value, float max) = 0;
  virtual void ShowAverage(const std::string& text) = 0;  // txtTimeOut
  // A modal message; returns when the person has closed it.
  virtual void ShowMessage(const std::string& text) = 0;
  // A modal message that opens once the event being handled is done, after any open one; returns
  // at once. A tick's message comes this way: the tick ends, and the run goes on behind the box.
  virtual void PostMessage(const std::string& text) = 0;
  // What has been going wrong lately, shown without a modal box; empty clears it.
  virtual void ShowTrouble(const std::string& text) = 0;
  // Whether the network has been reporting the run's datagrams undelivered (anything but nobody
  // listening): the lamp says so in any state, also after the run has ended, while it lasts.
  virtual void ShowUndelivered(bool undelivered) = 0;
};

// A steady counter with a fixed rate, read in 64 bits.
class Counter {
 public:
  virtual ~Counter() = default;
  [[nodiscard]] virtual std::int64_t Now() const = 0;
  [[nodiscard]] virtual std::int64_t Frequency() const = 0;  // counts per second
};

// std::chrono::steady_clock in nanoseconds.
class SteadyCounter final : public Counter {
 public:
  [[nodiscard]] std::int64_t Now() const override;
  [[nodiscard]] std::int64_t Frequency() const override { return 1'000'000'000; }
};

}  // namespace tolvex
