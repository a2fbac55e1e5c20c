// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/failure_record.h"

#include <algorithm>

#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {

FailureRecord::Cause FailureRecord::CauseOf(int number, TickStep step) {
  // The send's failures, and a packet too large for the destination or with no destination at
  // all, depend on where datagrams go.
  const bool destination =
      step == TickStep::Send || (step == TickStep::Payload &&
                                 (number == errc::MessageTooLong || number == errc::HostNotFound));
  return {number, step, destination};
}

void FailureRecord::Failed(std::string wording) {
  Record(true);
  latest_ = std::move(wording);
}

bool FailureRecord::FirstShowing(const Cause& cause) {
  if (std::find(shown_.begin(), shown_.end(), cause) != shown_.end())
    return false;
  shown_.push_back(cause);
  return true;
}

void FailureRecord::ForgetStep(TickStep step) {
  std::erase_if(shown_, [step](const Cause& c) { return c.step == step; });
}

void FailureRecord::ForgetDestination() {
  std::erase_if(shown_, [](const Cause& c) { return c.destination; });
}

void FailureRecord::Reset() {
  shown_.clear();
  recent_.fill(false);
  recentNext_ = 0;
  recentCount_ = 0;
  recentFailures_ = 0;
  latest_.clear();
}

std::string FailureRecord::Summary() const {
  return LongToText(recentFailures_) + " of the last " + LongToText(recentCount_) +
         (recentCount_ == 1 ? " tick" : " ticks") + " failed. Latest failure: " + latest_;
}

void FailureRecord::Record(bool failed) {
  if (recentCount_ == kRecentTicks) {
    if (recent_[recentNext_])
      --recentFailures_;
  } else {
    ++recentCount_;
  }
  recent_[recentNext_] = failed;
  if (failed)
    ++recentFailures_;
  recentNext_ = (recentNext_ + 1) % kRecentTicks;
}

}  // namespace tolvex
