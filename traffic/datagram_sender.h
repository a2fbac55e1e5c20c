// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvex {

// What the destination has been saying without failing a send: its "port unreachable" reports
// (nobody listening on the port) over the last few seconds. Facts; the run words them for the
// lamp's tooltip (unreachable_remark.h).
struct DestinationReports {
  std::string host;  // as set
  std::int32_t port = 0;
  std::int64_t unreachable = 0;  // reports in the last `seconds`
  std::int32_t seconds = 0;
  // Datagrams waiting for a full link, and how long it has taken none of them, in whole seconds:
  // 0 until that is DatagramSender::kSilentLinkSeconds or more.
  std::int64_t waiting = 0;
  std::int32_t silentSeconds = 0;
};

// Where the send tick hands its payload. The UDP endpoint implements it; tests and benchmarks use
// their own.
class DatagramSender {
 public:
  virtual ~DatagramSender() = default;

  // The most datagrams one SendBatch carries: the kernel's limit on segments per offloaded send
  // (UDP_MAX_SEGMENTS), and short enough a send for a click to be handled within the timer's slice
  // at interval 0.
  static constexpr std::int32_t kMostBatched = 64;
  // Largest UDP payload: 65535 minus the IPv4 header (20) and the UDP header (8); IPv6 carries the
  // UDP header in its payload length, so only the 8 bytes go.
  static constexpr std::size_t kMaxPayloadIPv4 = 65507;
  static constexpr std::size_t kMaxPayloadIPv6 = 65527;
  // A full link that takes nothing for this long is said on the lamp's tooltip.
  static constexpr std::int32_t kSilentLinkSeconds = 10;

  // Sends text (UTF-8) as one datagram of one byte per character. Throws tolvex::Error.
  virtual void SendData(std::string_view text) = 0;
  // The most characters one datagram to the current destination can carry. Throws tolvex::Error
  // when the destination cannot be resolved.
  virtual std::size_t MaxPayload() = 0;
  // True while the destination's address is still being looked up: nothing can be sent yet.
  [[nodiscard]] virtual bool AwaitingAddress() const = 0;
  // Sends up to most equal datagrams of text (as SendData would send it once) in one go, where the
  // system can take them at once. Returns how many went out: at least 2, or 0 when none did, and
  // then the caller sends them one at a time with SendData, which says what fails. Never throws.
  // A sender without such a way sends none.
  virtual std::int32_t SendBatch(std::string_view text, std::int32_t most) {
    static_cast<void>(text);
    static_cast<void>(most);
    return 0;
  }
  // Sends each of texts (UTF-8) as one datagram of its own, in order, as SendData would send it,
  // in as few system calls as the system takes. Returns how many went out, from the first: all of
  // them, or fewer (0 included) when the system refused one, and then the caller sends the rest one
  // at a time with SendData, which says what fails. Never throws. A sender without such a way
  // sends none.
  virtual std::int32_t SendEach(std::span<const std::string_view> texts) {
    static_cast<void>(texts);
    return 0;
  }
  // True while datagrams the sender accepted still wait for a full link (a full send buffer or
  // local queue) to take them. The run then draws no tick, so what waits stays within one batch,
  // until whoever wired the sender (the window, for the endpoint) tells it the link changed
  // (TrafficRun::LinkChanged). A sender that never waits is never full.
  [[nodiscard]] virtual bool LinkFull() const { return false; }
  // Forgets the run's datagrams still waiting for the link (End drops them); one-time messages
  // stay.
  virtual void DropWaiting() {}
  // Looks the destination's name up again when its last lookup failed and that answer is no longer
  // kept; a run starting calls it. A sender that never looks names up has nothing to do.
  virtual void RetryFailedLookup() {}
  // What the destination has been saying without failing a send, and a number that changes
  // whenever the lamp's tooltip should follow it, so a tick asks for the reports only then. A
  // sender that hears nothing back reports nothing.
  [[nodiscard]] virtual std::uint64_t ReportsVersion() const { return 0; }
  [[nodiscard]] virtual DestinationReports Reports() const { return {}; }
};

}  // namespace tolvex
