// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/unreachable_reports.h"

#include <algorithm>

#ifdef __linux__
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#endif

namespace tolvex {

#ifdef __linux__
int TakePortUnreachableReports(int descriptor, std::uint16_t port) noexcept {
  constexpr unsigned kPerCall = 64;
  struct Slot {
    alignas(cmsghdr) char control[128];
    char data[1];
    sockaddr_storage sentTo;
    iovec part;
  };
  std::array<Slot, kPerCall> slots;
  std::array<mmsghdr, kPerCall> messages{};
  int count = 0;
  for (int call = 0; call < 4; ++call) {
    for (unsigned i = 0; i < kPerCall; ++i) {
      Slot& slot = slots[i];
      slot.part = {slot.data, sizeof slot.data};
      msghdr& message = messages[i].msg_hdr;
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
    if (got <= 0)
      break;
    for (int i = 0; i < got; ++i) {
      msghdr& message = messages[static_cast<std::size_t>(i)].msg_hdr;
      // Both families keep the port at the same place.
      static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
      in_port_t sentToPort = 0;
      std::memcpy(&sentToPort,
                  reinterpret_cast<const char*>(message.msg_name) + offsetof(sockaddr_in, sin_port),
                  sizeof sentToPort);
      if (ntohs(sentToPort) != port)
        continue;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        const bool v4 = c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR;
        const bool v6 = c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR;
        if (!v4 && !v6)
          continue;
        sock_extended_err report{};
        std::memcpy(&report, CMSG_DATA(c), sizeof report);
        const bool unreachable =
            (report.ee_origin == SO_EE_ORIGIN_ICMP && report.ee_type == 3 && report.ee_code == 3) ||
            (report.ee_origin == SO_EE_ORIGIN_ICMP6 && report.ee_type == 1 && report.ee_code == 4);
        if (unreachable)
          ++count;
      }
    }
    if (static_cast<unsigned>(got) < kPerCall)
      break;
  }
  return count;
}
#endif

void UnreachableReports::Add(int count, Clock::time_point now) {
  if (count <= 0)
    return;
  Advance(now);
  buckets_[static_cast<std::size_t>(second_ % kSeconds)] += count;
  total_ += count;
  if (total_ == count || now - shownAt_ >= std::chrono::seconds(1)) {
    shownAt_ = now;
    ++version_;
  }
}

void UnreachableReports::Expire(Clock::time_point now) {
  const std::int64_t before = total_;
  Advance(now);
  if (total_ != before && (total_ == 0 || now - shownAt_ >= std::chrono::seconds(1))) {
    shownAt_ = now;
    ++version_;
  }
}

void UnreachableReports::Clear() {
  if (total_ != 0)
    ++version_;
  buckets_.fill(0);
  total_ = 0;
}

void UnreachableReports::Advance(Clock::time_point now) {
  const std::int64_t second =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (total_ == 0) {
    second_ = second;
    return;
  }
  for (std::int64_t s = second_ + 1; s <= second && s <= second_ + kSeconds; ++s) {
    auto& bucket = buckets_[static_cast<std::size_t>(s % kSeconds)];
    total_ -= bucket;
    bucket = 0;
  }
  second_ = std::max(second_, second);
}

}  // namespace tolvex
