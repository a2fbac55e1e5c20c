// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/endpoint_notices.h"

#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex {

std::string LocalPortNotice(const LocalBinding& binding) {
  if (!binding.systemPicked)
    return {};
  std::string taken;
  // Ports are joined with " and " after the first, so {5000} gives "5000", {5000, 5001} gives
  // "5000 and 5001", and three ports read "a and b and c".
  for (std::size_t i = 0; i < binding.taken.size(); ++i)
    taken += (i == 0 ? "" : " and ") + LongToText(binding.taken[i]);
  return (binding.taken.size() == 1 ? "Local port " : "Local ports ") + taken +
         (binding.taken.size() == 1 ? " is" : " are") + " in use; sending from port " +
         LongToText(binding.port) + " instead.";
}

std::string DroppedSendsNotice(const DroppedSends& dropped) {
  const bool host = dropped.change == DroppedSends::Change::Host;
  // Only host texts are quoted (and cut short, as QuoteText does in every message); port texts
  // appear as they stand.
  const std::string from = host ? QuoteText(dropped.from) : dropped.from;
  const std::string to = host ? QuoteText(dropped.to) : dropped.to;
  // The singular wording is used only when count is exactly 1; a count of 0 reads "0 one-time
  // messages were".
  return std::to_string(dropped.count) +
         (dropped.count == 1 ? " one-time message was" : " one-time messages were") +
         " not sent: the remote " + (host ? "host" : "port") + " changed from " + from + " to " +
         to + " before its address was known.";
}

}  // namespace tolvex
