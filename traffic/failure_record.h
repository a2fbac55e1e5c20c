// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <vector>

#include "traffic/tick_step.h"

namespace tolvex {

// What a run remembers of its failures: which causes have shown their message box, so each shows
// one box until something that can affect it changes, and which of the latest ticks failed, for
// the lamp's tooltip.
class FailureRecord {
 public:
  // How many of the latest ticks the tooltip counts.
  static constexpr int kRecentTicks = 100;

  struct Cause {
    int number;
    TickStep step;
    // The failure depends on the destination (the send, or the datagram limit the endpoint gives).
    bool destination;
    bool operator==(const Cause&) const = default;
  };
  // The cause of a failure with number at step.
  static Cause CauseOf(int number, TickStep step);

  // A tick went well, or failed as wording says ("Nothing sent: the send failed: ... (10051)").
  void Succeeded() {
    // A full record of successes stays as it is: a healthy run's every tick comes here.
    if (recentFailures_ == 0 && recentCount_ == kRecentTicks)
      return;
    Record(false);
  }
  void Failed(std::string wording);
  // True the first time cause is seen since it was last forgotten; its box is due.
  bool FirstShowing(const Cause& cause);

  // A committed change that can affect the causes at step, or the destination's.
  void ForgetStep(TickStep step);
  void ForgetDestination();
  // Start and End: every cause and every recent tick.
  void Reset();

  [[nodiscard]] int RecentFailures() const noexcept { return recentFailures_; }
  [[nodiscard]] int RecentCount() const noexcept { return recentCount_; }
  [[nodiscard]] const std::string& Latest() const noexcept { return latest_; }
  // "3 of the last 20 ticks failed. Latest failure: ..."
  [[nodiscard]] std::string Summary() const;

 private:
  void Record(bool failed);

  std::vector<Cause> shown_;
  // Which of the latest kRecentTicks ticks failed, as a ring.
  std::array<bool, kRecentTicks> recent_{};
  int recentNext_ = 0;
  int recentCount_ = 0;
  int recentFailures_ = 0;
  std::string latest_;
};

}  // namespace tolvex
