// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/unreachable_reports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>

#ifdef __linux__
#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#endif

namespace tolvex {
namespace {

using std::chrono::milliseconds;
using Clock = UnreachableReports::Clock;
using Kind = ReportKind;

// In virtual time: reports add up over ten seconds, each kind apart, and fall away as those pass;
// the tooltip follows at once when a kind begins and when one ends, otherwise at most once a
// second, also when the last reports came within the second before it and no more come.
TEST(UnreachableReports, CountsEachKindOverTheLastTenSecondsAndTheTooltipFollowsOnceASecond) {
  enum class Do { Add, Expire, Follow, Clear };
  const struct {
    std::int64_t atMs;
    Do action;
    Kind kind;
    int count;
    std::int64_t listening;  // then: nothing listening
    std::int64_t host;       // then: host unreachable
    bool newVersion;
  } steps[] = {
      {0, Do::Expire, Kind::NothingListening, 0, 0, 0, false},     // nothing to expire
      {100, Do::Add, Kind::NothingListening, 0, 0, 0, false},      // no report, no change
      {100, Do::Add, Kind::NothingListening, 3, 3, 0, true},       // reports begin: at once
      {500, Do::Add, Kind::NothingListening, 2, 5, 0, false},      // within the second: waits
      {600, Do::Add, Kind::HostUnreachable, 1, 5, 1, true},        // a new kind begins: at once
      {1100, Do::Add, Kind::NothingListening, 1, 6, 1, false},     // a second since 600: not yet
      {1500, Do::Follow, Kind::NothingListening, 0, 6, 1, false},  // changed, within the second
      {1650, Do::Follow, Kind::NothingListening, 0, 6, 1, true},   // due, though no more came
      {1700, Do::Follow, Kind::NothingListening, 0, 6, 1, false},  // nothing new since
      {2700, Do::Add, Kind::HostUnreachable, 2, 6, 3, true},       // a second since it followed
      {2800, Do::Expire, Kind::NothingListening, 0, 6, 3, false},  // nothing ten seconds old
      {10500, Do::Expire, Kind::NothingListening, 0, 1, 2, true},  // second 0 went at second 10
      {11900, Do::Expire, Kind::NothingListening, 0, 0, 2, true},  // a kind ended: at once
      {12800, Do::Expire, Kind::NothingListening, 0, 0, 0, true},
      {12900, Do::Add, Kind::Prohibited, 4, 0, 0, true},
      {13000, Do::Clear, Kind::NothingListening, 0, 0, 0, true},   // a new destination: at once
      {13100, Do::Clear, Kind::NothingListening, 0, 0, 0, false},  // nothing to clear
      // Past a long quiet spell every bucket is stale.
      {14000, Do::Add, Kind::HostUnreachable, 2, 0, 2, true},
      {60000, Do::Expire, Kind::NothingListening, 0, 0, 0, true},
  };
  UnreachableReports reports;
  const Clock::time_point start{std::chrono::hours(1)};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.atMs);
    const std::uint64_t before = reports.Version();
    const Clock::time_point now = start + milliseconds(s.atMs);
    switch (s.action) {
      case Do::Add:
        reports.Add(s.kind, s.count, now);
        break;
      case Do::Expire:
        reports.Expire(now);
        break;
      case Do::Follow:
        reports.Follow(now);
        break;
      case Do::Clear:
        reports.Clear();
        break;
    }
    EXPECT_EQ(reports.Count(Kind::NothingListening), s.listening);
    EXPECT_EQ(reports.Count(Kind::HostUnreachable), s.host);
    std::int64_t sum = 0;
    for (const std::int64_t c : reports.Counts())
      sum += c;
    EXPECT_EQ(reports.Total(), sum);
    EXPECT_EQ(reports.Version() != before, s.newVersion);
  }
}

// The link size of the latest "too big" report stays while such reports are counted.
TEST(UnreachableReports, KeepsTheLinkSizeWhileTooBigReportsAreCounted) {
  UnreachableReports reports;
  const Clock::time_point start{std::chrono::hours(1)};
  ReportCounts tooBig{};
  tooBig[static_cast<std::size_t>(Kind::FragmentationNeeded)] = 1;
  reports.Add(tooBig, start, 1400);
  reports.Add(tooBig, start + milliseconds(100), 1280);
  EXPECT_EQ(reports.Mtu(), 1280);
  reports.Expire(start + milliseconds(11000));
  EXPECT_EQ(reports.Mtu(), 0);
}

#ifdef __linux__
// One message of the error queue as the system hands it over: the datagram's destination, and the
// report in a control message of the family's level.
struct QueuedMessage {
  explicit QueuedMessage(const sockaddr_storage& sentTo, socklen_t length, bool v6Level,
                         const sock_extended_err& report)
      : sentTo_(sentTo) {
    message.msg_name = &sentTo_;
    message.msg_namelen = length;
    message.msg_control = control_;
    message.msg_controllen = sizeof control_;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = v6Level ? SOL_IPV6 : SOL_IP;
    c->cmsg_type = v6Level ? IPV6_RECVERR : IP_RECVERR;
    c->cmsg_len = CMSG_LEN(sizeof report);
    std::memcpy(CMSG_DATA(c), &report, sizeof report);
    message.msg_controllen = CMSG_SPACE(sizeof report);
  }
  msghdr message{};

 private:
  sockaddr_storage sentTo_;
  alignas(cmsghdr) char control_[128]{};
};

sockaddr_storage V4(const char* address, std::uint16_t port) {
  sockaddr_storage storage{};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  std::memcpy(&storage, &a, sizeof a);
  return storage;
}

sockaddr_storage V6(const char* address, std::uint16_t port) {
  sockaddr_storage storage{};
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  inet_pton(AF_INET6, address, &a.sin6_addr);
  std::memcpy(&storage, &a, sizeof a);
  return storage;
}

// Every report type the network sends back, as the error queue carries it on an IPv4 socket and on
// the dual-stack one (where an ICMPv4 report names the destination v4-mapped), and the reports
// about another destination, which say nothing of this one.
TEST(ErrorQueueReports, EachReportTypeIsReadAsWhatItSays) {
  const auto to4 = V4("10.77.0.99", 9);
  const auto mapped = V6("::ffff:10.77.0.99", 9);
  const auto to6 = V6("fd00:77::99", 9);
  enum class To { V4, Mapped, V6 };
  const struct {
    const char* name;
    To to;
    std::uint8_t origin, type, code;
    std::uint32_t info;
    std::optional<Kind> kind;
  } cases[] = {
      {"port unreachable", To::V4, SO_EE_ORIGIN_ICMP, 3, 3, 0, Kind::NothingListening},
      {"host unreachable", To::V4, SO_EE_ORIGIN_ICMP, 3, 1, 0, Kind::HostUnreachable},
      {"host unknown", To::V4, SO_EE_ORIGIN_ICMP, 3, 7, 0, Kind::HostUnreachable},
      {"network unreachable", To::V4, SO_EE_ORIGIN_ICMP, 3, 0, 0, Kind::NetworkUnreachable},
      {"network unknown", To::V4, SO_EE_ORIGIN_ICMP, 3, 6, 0, Kind::NetworkUnreachable},
      {"filtered", To::V4, SO_EE_ORIGIN_ICMP, 3, 13, 0, Kind::Prohibited},
      {"host prohibited", To::V4, SO_EE_ORIGIN_ICMP, 3, 10, 0, Kind::Prohibited},
      {"fragmentation needed", To::V4, SO_EE_ORIGIN_ICMP, 3, 4, 1400, Kind::FragmentationNeeded},
      {"protocol unreachable", To::V4, SO_EE_ORIGIN_ICMP, 3, 2, 0, std::nullopt},
      {"time exceeded", To::V4, SO_EE_ORIGIN_ICMP, 11, 0, 0, std::nullopt},
      {"a local error", To::V4, SO_EE_ORIGIN_LOCAL, 0, 0, 0, std::nullopt},
      {"v4 on the dual-stack socket", To::Mapped, SO_EE_ORIGIN_ICMP, 3, 1, 0,
       Kind::HostUnreachable},
      {"v6 port unreachable", To::V6, SO_EE_ORIGIN_ICMP6, 1, 4, 0, Kind::NothingListening},
      {"v6 address unreachable", To::V6, SO_EE_ORIGIN_ICMP6, 1, 3, 0, Kind::HostUnreachable},
      {"v6 no route", To::V6, SO_EE_ORIGIN_ICMP6, 1, 0, 0, Kind::NetworkUnreachable},
      {"v6 prohibited", To::V6, SO_EE_ORIGIN_ICMP6, 1, 1, 0, Kind::Prohibited},
      {"v6 reject route", To::V6, SO_EE_ORIGIN_ICMP6, 1, 6, 0, Kind::Prohibited},
      {"v6 packet too big", To::V6, SO_EE_ORIGIN_ICMP6, 2, 0, 1280, Kind::FragmentationNeeded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sockaddr_storage& to = c.to == To::V4 ? to4 : c.to == To::Mapped ? mapped : to6;
    const socklen_t length = c.to == To::V4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    sock_extended_err report{};
    report.ee_origin = c.origin;
    report.ee_type = c.type;
    report.ee_code = c.code;
    report.ee_info = c.info;
    const QueuedMessage queued(to, length, c.to != To::V4, report);
    const auto read = ReportFor(queued.message, reinterpret_cast<const sockaddr*>(&to), length);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->info, c.info);
    EXPECT_EQ(KindOf(*read), c.kind);

    // The same report about another port, another host, or the other family: not this one's.
    const sockaddr_storage others[] = {
        c.to == To::V4 ? V4("10.77.0.99", 10) : V6("::ffff:10.77.0.99", 10),
        c.to == To::V4 ? V4("10.77.0.98", 9) : V6("fd00:77::98", 9),
        c.to == To::V4 ? V6("::ffff:10.77.0.99", 9) : V4("10.77.0.99", 9),
    };
    for (const sockaddr_storage& other : others) {
      const socklen_t otherLength =
          other.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
      const QueuedMessage elsewhere(other, otherLength, c.to != To::V4, report);
      EXPECT_FALSE(ReportFor(elsewhere.message, reinterpret_cast<const sockaddr*>(&to), length));
    }
  }
}
#endif

}  // namespace
}  // namespace tolvex
