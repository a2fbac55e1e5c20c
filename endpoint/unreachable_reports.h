// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "traffic/datagram_sender.h"

#ifdef __linux__
#include <sys/socket.h>
#endif

// The network's reports about the destination's datagrams: taken from the socket, and counted by
// what they say over the last ten seconds. Counts only; the words are the run's.
namespace tolvex {

#ifdef __linux__
// One report as the error queue hands it over (sock_extended_err): who made it (SO_EE_ORIGIN_*),
// its ICMP type and code, and its info (the link size, for "too big").
struct QueuedReport {
  std::uint8_t origin = 0;
  std::uint8_t type = 0;
  std::uint8_t code = 0;
  std::uint32_t info = 0;
};

// What a report says; nothing for those that say none of the things the run counts (a time
// exceeded, a source quench).
[[nodiscard]] std::optional<ReportKind> KindOf(const QueuedReport& report) noexcept;

// The report one message of the error queue carries about a datagram sent to `to` (a report about
// an earlier destination says nothing of this one), or nothing.
[[nodiscard]] std::optional<QueuedReport> ReportFor(const msghdr& message, const sockaddr* to,
                                                    socklen_t toLength) noexcept;

// What one reading of the error queue found.
struct TakenReports {
  ReportCounts counts{};  // the destination's reports, by kind
  std::int32_t mtu = 0;   // the latest "too big" report's link size
  int read = 0;           // every report read, the destination's or not
};

// Reads the socket's error queue, where the system keeps the ICMP reports for earlier datagrams
// (IP_RECVERR), and counts the reports about datagrams sent to `to`. Up to 64 reports a call, a few
// calls at most. Reading the queue also clears the error that the next send would otherwise fail
// with.
TakenReports TakeQueuedReports(int descriptor, const sockaddr* to, socklen_t toLength) noexcept;
#endif

// Reports over the last kSeconds, in one-second buckets per kind, with a version that changes when
// the tooltip should follow: at once when reports begin or end, otherwise at most once a second.
class UnreachableReports {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kSeconds = 10;

  void Add(const ReportCounts& counts, Clock::time_point now, std::int32_t mtu = 0);
  void Add(ReportKind kind, std::int64_t count, Clock::time_point now);
  // A send while reports are counted: the count falls as the seconds pass.
  void Expire(Clock::time_point now);
  // A new destination has said nothing yet.
  void Clear();
  // Reports that came within a second of the tooltip last following them: their count is due once
  // that second has passed, though no more come (due: at once).
  void Follow(Clock::time_point now, bool due = false);
  [[nodiscard]] std::int64_t Total() const noexcept { return total_; }
  [[nodiscard]] const ReportCounts& Counts() const noexcept { return counts_; }
  [[nodiscard]] std::int64_t Count(ReportKind kind) const noexcept {
    return counts_[static_cast<std::size_t>(kind)];
  }
  [[nodiscard]] std::int32_t Mtu() const noexcept { return mtu_; }
  [[nodiscard]] std::uint64_t Version() const noexcept { return version_; }

 private:
  void Advance(Clock::time_point now);

  std::array<ReportCounts, kSeconds> buckets_{};
  ReportCounts counts_{};
  ReportCounts shownCounts_{};  // as of the version
  std::int64_t second_ = 0;
  std::int64_t total_ = 0;
  std::int32_t mtu_ = 0;
  std::uint64_t version_ = 0;
  Clock::time_point shownAt_{};
};

}  // namespace tolvex
