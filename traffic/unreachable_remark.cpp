// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/unreachable_remark.h"

#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {

namespace {

// What a kind of report says of the destination, before its count.
std::string Said(ReportKind kind, const DestinationReports& r) {
  const std::string host = QuoteText(r.host);
  switch (kind) {
    case ReportKind::NothingListening:
      return host + " reports nothing listening on port " + LongToText(r.port);
    case ReportKind::HostUnreachable:
      return host + " did not answer (host unreachable)";
    case ReportKind::NetworkUnreachable:
      return host + " cannot be reached (network unreachable)";
    case ReportKind::Prohibited:
      return "datagrams to " + host + " are refused on the way (administratively prohibited)";
    case ReportKind::FragmentationNeeded:
      return "datagrams to " + host + " are larger than a link on the way carries (" +
             (r.mtu > 0 ? LongToText(r.mtu) + " bytes" : "fragmentation needed") +
             "); larger ones now go in fragments";
  }
  return {};
}

}  // namespace

std::string UnreachableRemark(const DestinationReports& reports) {
  std::string remark;
  for (std::size_t k = 0; k < kReportKinds; ++k) {
    const std::int64_t n = reports.counts[k];
    if (n <= 0)
      continue;
    const auto kind = static_cast<ReportKind>(k);
    std::string line = Said(kind, reports) + ": " + std::to_string(n) +
                       (n == 1 ? " report" : " reports") + " in the last " +
                       LongToText(reports.seconds) + " s";
    // Hosts send these at a limited rate (Linux about a thousand a second): many more datagrams
    // may have found nobody than there are reports.
    if (kind == ReportKind::NothingListening)
      line += ", which the remote host limits: more datagrams than that may have found nobody";
    if (line[0] >= 'a' && line[0] <= 'z')
      line[0] = static_cast<char>(line[0] - 'a' + 'A');
    remark += (remark.empty() ? "" : "\n") + line;
  }
  return remark;
}

}  // namespace tolvex
