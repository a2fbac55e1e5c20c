// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "traffic/run_state.h"

namespace tolvex {

// What the window shows of a run: the interface through which the engine drives it. The window
// implements it; tests and benchmarks use in-memory ones. The window decides how a state looks
// (lamp colour, which buttons show, whether the bar shows).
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

}  // namespace tolvex
