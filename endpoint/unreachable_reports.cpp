// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/unreachable_reports.h"

#include <algorithm>

#ifdef __linux__
#include <linux/errqueue.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstring>
#endif

namespace tolvex {

#ifdef __linux__
namespace {

// ICMP's "destination unreachable" and "too big" types, and the codes the run tells apart.
constexpr std::uint8_t kIcmpUnreachable = 3;
constexpr std::uint8_t kIcmp6Unreachable = 1;
constexpr std::uint8_t kIcmp6TooBig = 2;

std::optional<ReportKind> KindOfIcmp(std::uint8_t code) noexcept {
  switch (code) {
    case 0:   // network unreachable
    case 6:   // network unknown
    case 11:  // network unreachable for the type of service
      return ReportKind::NetworkUnreachable;
    case 1:   // host unreachable
    case 7:   // host unknown
    case 12:  // host unreachable for the type of service
      return ReportKind::HostUnreachable;
    case 3:
      return ReportKind::NothingListening;
    case 4:
      return ReportKind::FragmentationNeeded;
    case 9:   // network administratively prohibited
    case 10:  // host administratively prohibited
    case 13:  // communication administratively prohibited (a filter's REJECT, a prohibit route)
      return ReportKind::Prohibited;
    default:
      return std::nullopt;
  }
}

std::optional<ReportKind> KindOfIcmp6(std::uint8_t code) noexcept {
  switch (code) {
    case 0:  // no route to destination
    case 2:  // beyond the scope of the source address
      return ReportKind::NetworkUnreachable;
    case 3:  // address unreachable
      return ReportKind::HostUnreachable;
    case 4:
      return ReportKind::NothingListening;
    case 1:  // administratively prohibited
    case 5:  // source address failed ingress/egress policy
    case 6:  // reject route to destination
      return ReportKind::Prohibited;
    default:
      return std::nullopt;
  }
}

// Whether a queued report's address (the datagram's destination) is to's: the same family,
// address and port.
bool SameDestination(const sockaddr_storage& got, socklen_t gotLength, const sockaddr* to,
                     socklen_t toLength) noexcept {
  // The length check comes first, so a queued address shorter than `to` is never a match. Matching
  // families let the copies below read one struct size from each side.
  if (gotLength < toLength || got.ss_family != to->sa_family)
    return false;
  if (to->sa_family == AF_INET) {
    sockaddr_in a{};
    sockaddr_in b{};
    // Each address is copied into its own struct, so the comparison never reads through a cast
    // pointer. For IPv6, only the port and the 16 address bytes are compared; scope and flow
    // fields play no part.
    std::memcpy(&a, &got, sizeof a);
    std::memcpy(&b, to, sizeof b);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
  }
  if (to->sa_family == AF_INET6) {
    sockaddr_in6 a{};
    sockaddr_in6 b{};
    std::memcpy(&a, &got, sizeof a);
    std::memcpy(&b, to, sizeof b);
    return a.sin6_port == b.sin6_port &&
           std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
  }
  // Any family other than AF_INET or AF_INET6 never matches.
  return false;
}

}  // namespace

// Only the unreachable type, and for ICMPv6 the too-big type, are looked at. Every other type, and
// every origin besides ICMP and ICMPv6, yields nothing and is left out of the counts.
std::optional<ReportKind> KindOf(const QueuedReport& report) noexcept {
  switch (report.origin) {
    case SO_EE_ORIGIN_ICMP:
      if (report.type == kIcmpUnreachable)
        return KindOfIcmp(report.code);
      return std::nullopt;
    case SO_EE_ORIGIN_ICMP6:
      if (report.type == kIcmp6Unreachable)
        return KindOfIcmp6(report.code);
      // ICMPv6 sends "too big" as a type of its own, not as an unreachable code, so it maps to the
      // same kind as IPv4's code 4.
      if (report.type == kIcmp6TooBig)
        return ReportKind::FragmentationNeeded;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<QueuedReport> ReportFor(const msghdr& message, const sockaddr* to,
                                      socklen_t toLength) noexcept {
  // Without the datagram's destination the report cannot be tied to `to`, so it is not counted.
  if (message.msg_name == nullptr)
    return std::nullopt;
  sockaddr_storage sentTo{};
  // The copy is clamped to sockaddr_storage, but the real msg_namelen still goes to
  // SameDestination for its length check.
  std::memcpy(&sentTo, message.msg_name, std::min<std::size_t>(message.msg_namelen, sizeof sentTo));
  if (!SameDestination(sentTo, message.msg_namelen, to, toLength))
    return std::nullopt;
  // The first IP_RECVERR or IPV6_RECVERR that holds a whole sock_extended_err wins, and later
  // control messages are ignored. The const_casts are there only because CMSG_NXTHDR takes
  // non-const pointers.
  for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
       c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
    const bool v4 = c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR;
    const bool v6 = c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR;
    // A control message too short for a whole sock_extended_err is skipped rather than read past
    // its end.
    if ((!v4 && !v6) || c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
      continue;
    sock_extended_err report{};
    // CMSG_DATA need not be aligned for sock_extended_err, so the fields are copied out, not read
    // in place.
    std::memcpy(&report, CMSG_DATA(c), sizeof report);
    return QueuedReport{report.ee_origin, report.ee_type, report.ee_code, report.ee_info};
  }
  return std::nullopt;
}

// Each recvmmsg call takes up to kPerCall reports, and there are at most four calls, so one pass
// reads at most 256. For example, 150 queued reports are read as 64, 64 and 22, and the short
// third batch ends the loop.
TakenReports TakeQueuedReports(int descriptor, const sockaddr* to, socklen_t toLength) noexcept {
  constexpr unsigned kPerCall = 64;
  struct Slot {
    // The one-byte data part keeps only a stub of each returned datagram; only its address and
    // control data are used.
    alignas(cmsghdr) char control[128];
    char data[1];
    sockaddr_storage sentTo;
    iovec part;
  };
  std::array<Slot, kPerCall> slots;
  std::array<mmsghdr, kPerCall> messages{};
  TakenReports taken;
  for (int call = 0; call < 4; ++call) {
    for (unsigned i = 0; i < kPerCall; ++i) {
      Slot& slot = slots[i];
      slot.part = {slot.data, sizeof slot.data};
      msghdr& message = messages[i].msg_hdr;
      // Every message header is reset before each call, because recvmmsg overwrites msg_namelen
      // and msg_controllen in place.
      message = msghdr{};
      message.msg_name = &slot.sentTo;
      message.msg_namelen = sizeof slot.sentTo;
      message.msg_iov = &slot.part;
      message.msg_iovlen = 1;
      message.msg_control = slot.control;
      message.msg_controllen = sizeof slot.control;
    }
    const int got =
        ::recvmmsg(descriptor, messages.data(), kPerCall, MSG_ERRQUEUE | MSG_DONTWAIT, nullptr);
    // Zero, or -1 such as on an empty queue with MSG_DONTWAIT, ends the reading.
    if (got <= 0)
      break;
    taken.read += got;
    for (int i = 0; i < got; ++i) {
      const auto report = ReportFor(messages[static_cast<std::size_t>(i)].msg_hdr, to, toLength);
      if (!report)
        continue;
      if (const auto kind = KindOf(*report)) {
        ++taken.counts[static_cast<std::size_t>(*kind)];
        // An info of 0 carries no size, so it leaves mtu alone. Of several too-big reports, the
        // last one read with a nonzero size wins.
        if (*kind == ReportKind::FragmentationNeeded && report->info != 0)
          taken.mtu = static_cast<std::int32_t>(report->info);
      }
    }
    // A short batch means the queue was emptied, so there is no need for another call.
    if (static_cast<unsigned>(got) < kPerCall)
      break;
  }
  return taken;
}
#endif

// If the counts sum to zero or less, nothing is added and Advance is not called.
void UnreachableReports::Add(const ReportCounts& counts, Clock::time_point now, std::int32_t mtu) {
  std::int64_t added = 0;
  for (const std::int64_t c : counts)
    added += c;
  if (added <= 0)
    return;
  // Advancing first empties the bucket of the second kSeconds ago before this second's counts go
  // into it.
  Advance(now);
  bool kindBegins = false;
  // For example, second 1234 uses bucket 4.
  auto& bucket = buckets_[static_cast<std::size_t>(second_ % kSeconds)];
  for (std::size_t k = 0; k < kReportKinds; ++k) {
    if (counts[k] <= 0)
      continue;
    // A kind whose count was zero is starting now, which makes the version change at once.
    kindBegins = kindBegins || counts_[k] == 0;
    bucket[k] += counts[k];
    counts_[k] += counts[k];
  }
  total_ += added;
  // An mtu of 0 keeps the last known size.
  if (mtu != 0)
    mtu_ = mtu;
  // Otherwise the version changes at most once a second; a later Follow(now) shows counts held
  // back in between.
  if (kindBegins || now - shownAt_ >= std::chrono::seconds(1))
    Follow(now, true);
}

void UnreachableReports::Add(ReportKind kind, std::int64_t count, Clock::time_point now) {
  ReportCounts counts{};
  counts[static_cast<std::size_t>(kind)] = count;
  Add(counts, now);
}

// If no bucket expired, counts_ is unchanged and nothing is followed.
void UnreachableReports::Expire(Clock::time_point now) {
  const ReportCounts before = counts_;
  Advance(now);
  if (counts_ == before)
    return;
  bool kindEnds = false;
  // A kind that fell to zero ends now, which makes the version change at once.
  for (std::size_t k = 0; k < kReportKinds; ++k)
    kindEnds = kindEnds || (before[k] != 0 && counts_[k] == 0);
  if (kindEnds || now - shownAt_ >= std::chrono::seconds(1))
    Follow(now, true);
}

// A call that is not due publishes only when the counts differ from the shown ones and at least a
// second has passed since the last showing.
void UnreachableReports::Follow(Clock::time_point now, bool due) {
  if (!due && (counts_ == shownCounts_ || now - shownAt_ < std::chrono::seconds(1)))
    return;
  shownAt_ = now;
  shownCounts_ = counts_;
  ++version_;
}

void UnreachableReports::Clear() {
  // The version changes only if there were reports to clear. shownAt_ is kept, so the one-second
  // throttle still counts from the last showing.
  if (total_ != 0)
    ++version_;
  buckets_ = {};
  counts_ = {};
  shownCounts_ = {};
  total_ = 0;
  mtu_ = 0;
}

void UnreachableReports::Advance(Clock::time_point now) {
  const std::int64_t second =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // With nothing counted, second_ is only re-anchored, since there are no buckets to subtract.
  if (total_ == 0) {
    second_ = second;
    return;
  }
  // This subtracts the buckets of seconds after second_ up to now, and at most kSeconds of them.
  // With second_ at 100 and now at 105, buckets 1 to 5 are emptied. After a gap of 100 seconds,
  // seconds 101 to 110 empty each of the ten buckets once.
  for (std::int64_t s = second_ + 1; s <= second && s <= second_ + kSeconds; ++s) {
    auto& bucket = buckets_[static_cast<std::size_t>(s % kSeconds)];
    for (std::size_t k = 0; k < kReportKinds; ++k) {
      counts_[k] -= bucket[k];
      total_ -= bucket[k];
    }
    bucket = {};
  }
  // A second earlier than second_ never moves it back.
  second_ = std::max(second_, second);
  // The link size is forgotten once no too-big report is left in the window.
  if (counts_[static_cast<std::size_t>(ReportKind::FragmentationNeeded)] == 0)
    mtu_ = 0;
}

}  // namespace tolvex
