// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

// The destination's "port unreachable" reports: taken from the socket, and counted over the last
// ten seconds. Counts only; the words are the run's.
namespace tolvex {

#ifdef __linux__
// Reads the socket's error queue, where the system keeps the ICMP reports for earlier datagrams
// (IP_RECVERR), and counts the "port unreachable" ones for datagrams sent to port (a report for an
// earlier destination says nothing of this one). Up to 64 reports a call, a few calls at most.
// Reading the queue also clears the error that the next send would otherwise fail with.
int TakePortUnreachableReports(int descriptor, std::uint16_t port) noexcept;
#endif

// Reports over the last kSeconds, in one-second buckets, with a version that changes when the
// tooltip should follow: at once when reports begin or end, otherwise at most once a second.
class UnreachableReports {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kSeconds = 10;

  void Add(int count, Clock::time_point now);
  // A send while reports are counted: the count falls as the seconds pass.
  void Expire(Clock::time_point now);
  // A new destination has said nothing yet.
  void Clear();
  [[nodiscard]] std::int64_t Total() const noexcept { return total_; }
  [[nodiscard]] std::uint64_t Version() const noexcept { return version_; }

 private:
  void Advance(Clock::time_point now);

  std::array<std::int64_t, kSeconds> buckets_{};
  std::int64_t second_ = 0;
  std::int64_t total_ = 0;
  std::uint64_t version_ = 0;
  Clock::time_point shownAt_{};
};

}  // namespace tolvex
