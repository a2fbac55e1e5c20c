// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/unreachable_remark.h"

#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {

std::string UnreachableRemark(const DestinationReports& reports) {
  const std::int64_t n = reports.unreachable;
  if (n <= 0)
    return {};
  return QuoteText(reports.host) + " reports nothing listening on port " +
         LongToText(reports.port) + ", " + std::to_string(n) + (n == 1 ? " time" : " times") +
         " in the last " + LongToText(reports.seconds) + " s";
}

}  // namespace tolvex
