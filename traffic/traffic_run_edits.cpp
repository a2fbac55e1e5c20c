// SPDX-License-Identifier: GPL-3.0-or-later
// What a committed setting changes in a run: the failures it can affect may show their box again,
// and a setting that decides the wait works the wait in progress out anew.
#include <utility>

#include "traffic/error.h"
#include "traffic/traffic_run.h"

namespace tolvex {

std::optional<TickStep> TrafficRun::StepReading(Box box) const {
  if (box == Box::NumSamples)
    return Step::Average;
  if (kIntervalBoxes.Reads(interval_, box))
    return Step::Interval;
  if (kSizeBoxes.Reads(size_, box) || (box == Box::PacketFill && size_ != Distribution::None))
    return Step::Payload;
  // The total and the seed are read by Start.
  return std::nullopt;
}

void TrafficRun::Commit(Box box, std::string_view text) {
  if (!boxes_.Commit(box, text))
    return;
  const auto step = StepReading(box);
  if (!step)
    return;
  failures_.ForgetStep(*step);
  if (*step == Step::Interval)
    IntervalChanged();
}

void TrafficRun::ChooseInterval(Distribution distribution) {
  if (distribution == interval_)
    return;
  interval_ = distribution;
  failures_.ForgetStep(Step::Interval);
  IntervalChanged();
}

void TrafficRun::ChooseSize(Distribution distribution) {
  if (distribution == size_)
    return;
  size_ = distribution;
  failures_.ForgetStep(Step::Payload);
}

void TrafficRun::IntervalChanged() {
  if (state_ == RunState::Paused) {
    intervalChangedWhilePaused_ = true;
    return;
  }
  if (state_ == RunState::Running || state_ == RunState::Failing)
    WorkOutWaitAgain(true);
}

void TrafficRun::WorkOutWaitAgain(bool reschedule) {
  const auto set = [&](std::int32_t ms) {
    if (reschedule)
      timer_.Reschedule(ms);
    else
      timer_.SetInterval(ms);
  };
  const std::int32_t before = timer_.Interval();
  try {
    if (const auto ms = intervalDraws_.Again(interval_, boxes_)) {
      set(*ms);
      intervalBeforeReport_.reset();
    }
    return;
  } catch (const Error&) {
  }
  // A tick at once meets the same failure and reports it as a tick does; the run must not sit out
  // the old wait first.
  if (!intervalBeforeReport_)
    intervalBeforeReport_ = before;
  set(0);
}

void TrafficRun::DestinationChanged(bool moved) {
  if (moved)
    failures_.ForgetDestination();
  if (state_ != RunState::Waiting || sender_.AwaitingAddress())
    return;
  timer_.SetInterval(1);
  timer_.SetEnabled(true);
  SetState(GoingState());
  if (failures_.RecentFailures() == 0)
    trouble_.Clear();
}

}  // namespace tolvex
