// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/trouble_report.h"

#include "traffic/datagram_sender.h"
#include "traffic/failure_record.h"
#include "traffic/failure_wording.h"
#include "traffic/link_remark.h"
#include "traffic/run_display.h"

namespace tolvex {

// Reads the remark first, so a new network report is caught even on a healthy tick; with no recent
// failures only the remark is shown, and only when it changed or nothing is shown yet.
void TroubleReport::Refresh(const FailureRecord& failures) {
  const bool remarkChanged = ReadRemark();
  // In the steady state of a healthy run there is nothing to say and nothing to build.
  if (failures.RecentFailures() == 0) {
    if (remark_.empty())
      Clear();
    else if (remarkChanged || !shown_)
      Show(remark_);
    return;
  }
  Show(remark_.empty() ? failures.Summary() : failures.Summary() + "\n" + remark_);
}

void TroubleReport::Waiting() {
  Show(kWaitingForAddress);
}

void TroubleReport::ReportsOnly() {
  ReadRemark();
  if (remark_.empty())
    Clear();
  else
    Show(remark_);
}

void TroubleReport::Clear() {
  // Skips the display when nothing is shown, so repeated clears reach it only once.
  if (!shown_)
    return;
  shown_ = false;
  display_.ShowTrouble({});
}

bool TroubleReport::ReadRemark() {
  const std::uint64_t version = sender_.ReportsVersion();
  // An unchanged version means the cached remark and the undelivered flag still hold.
  if (version == remarkVersion_)
    return false;
  remarkVersion_ = version;
  const DestinationReports reports = sender_.Reports();
  remark_ = DestinationRemark(reports);
  if (reports.Undelivered() != undelivered_) {
    // Flipping equals assigning here, since both are bools and they differ.
    undelivered_ = !undelivered_;
    display_.ShowUndelivered(undelivered_);
  }
  return true;
}

void TroubleReport::Show(const std::string& text) {
  shown_ = true;
  display_.ShowTrouble(text);
}

}  // namespace tolvex
