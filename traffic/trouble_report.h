// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace tolvex {

class DatagramSender;
class FailureRecord;
class RunDisplay;

// What the lamp's tooltip says of a run: the failures among the latest ticks, what the destination
// and the link say without failing a send, or the wait for an address. The display hears only of a
// change, and a healthy run's tick builds no text.
class TroubleReport {
 public:
  TroubleReport(RunDisplay& display, DatagramSender& sender) : display_(display), sender_(sender) {}
  TroubleReport(const TroubleReport&) = delete;
  TroubleReport& operator=(const TroubleReport&) = delete;

  // The recent failures if there are any, and the destination's remark: after every tick, failed
  // or not, and on Resume.
  void Update(const FailureRecord& failures);
  void Waiting();
  // Nothing to say: a run that ended, paused or stopped failing.
  void Clear();

 private:
  // Reads the sender's remark when it may have changed; true when it did.
  bool ReadRemark();
  void Show(const std::string& text);

  RunDisplay& display_;
  DatagramSender& sender_;
  // What the destination says without failing a send, as of the sender's remark version.
  std::uint64_t remarkVersion_ = 0;
  std::string remark_;
  bool shown_ = false;
};

}  // namespace tolvex
