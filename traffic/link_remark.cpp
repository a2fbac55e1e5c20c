// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/link_remark.h"

#include "traffic/error.h"
#include "traffic/numbers.h"
#include "traffic/unreachable_remark.h"

namespace tolvex {

std::string SilentLinkRemark(const DestinationReports& reports) {
  if (reports.silentSeconds <= 0 || reports.waiting <= 0)
    return {};
  return "The link toward " + QuoteText(reports.host) + " port " + LongToText(reports.port) +
         " has taken no datagram for " + LongToText(reports.silentSeconds) + " s; " +
         std::to_string(reports.waiting) + (reports.waiting == 1 ? " waits" : " wait") +
         ", and the run waits with them";
}

std::string DestinationRemark(const DestinationReports& reports) {
  std::string unreachable = UnreachableRemark(reports);
  std::string silent = SilentLinkRemark(reports);
  if (unreachable.empty())
    return silent;
  if (silent.empty())
    return unreachable;
  return unreachable + "\n" + silent;
}

}  // namespace tolvex
