// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "traffic/datagram_sender.h"
#include "traffic/failure_record.h"

namespace tolvex {

class RunDisplay;

// What the lamp's tooltip says of a run: the failures among the latest ticks, what the network
// reports about the destination's datagrams and what the link says without failing a send, or the
// wait for an address; and whether the lamp shows datagrams undelivered. The display hears only of
// a change, and a healthy run's tick builds no text.
class TroubleReport {
 public:
  TroubleReport(RunDisplay& display, DatagramSender& sender) : display_(display), sender_(sender) {}
  TroubleReport(const TroubleReport&) = delete;
  TroubleReport& operator=(const TroubleReport&) = delete;

  // The recent failures if there are any, and the destination's remark: after every tick, failed
  // or not, and on Resume.
  void Update(const FailureRecord& failures) {
    // A healthy run's every tick: nothing failed, nothing to say, nothing new from the network.
    if (!shown_ && failures.RecentFailures() == 0 && remark_.empty() &&
        sender_.ReportsVersion() == remarkVersion_)
      return;
    Refresh(failures);
  }
  void Waiting();
  // A run that has ended or paused: only what the network reports, which keeps coming after the
  // last send.
  void ReportsOnly();
  // Nothing to say of the run: Start, before its first tick.
  void Clear();

 private:
  // Reads the sender's remark when it may have changed; true when it did.
  void Refresh(const FailureRecord& failures);
  bool ReadRemark();
  void Show(const std::string& text);

  RunDisplay& display_;
  DatagramSender& sender_;
  // What the destination says without failing a send, as of the sender's remark version.
  std::uint64_t remarkVersion_ = 0;
  std::string remark_;
  bool undelivered_ = false;
  bool shown_ = false;
};

}  // namespace tolvex
