// SPDX-License-Identifier: GPL-3.0-or-later
// What a full link holds, and how it goes out once the socket takes datagrams again.
#include "endpoint/held_datagrams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using Held = HeldDatagrams<int>;

// The system's codes for a full link; the failures below are the same numbers everywhere, as no
// system gives them a meaning here.
const int kBufferFull = FullLinkCode(FullLink::Buffer);
const int kQueueFull = FullLinkCode(FullLink::Queue);
constexpr int kUnreachable = 1001;
constexpr int kDown = 1002;
constexpr int kOffloadRefused = 1003;

TEST(FullLinkFor, OnlyAFullBufferOrQueueWaits) {
  EXPECT_EQ(FullLinkFor(kBufferFull), FullLink::Buffer);
  EXPECT_EQ(FullLinkFor(kQueueFull), FullLink::Queue);
#ifndef _WIN32
  EXPECT_EQ(FullLinkFor(EWOULDBLOCK), FullLink::Buffer);
  for (const int code : {kUnreachable, kDown, ECONNREFUSED, EMSGSIZE, EINVAL})
    EXPECT_FALSE(FullLinkFor(code)) << code;
#endif
  EXPECT_FALSE(FullLinkFor(0));
}

// Three equal datagrams "a" (one offloaded batch), then "b" and "c", then a one-time "m", each
// for a destination of its own.
Held Sample() {
  Held held;
  EXPECT_TRUE(held.Keep("a", 3, false, 1));
  EXPECT_TRUE(held.Keep("b", 1, false, 2));
  EXPECT_TRUE(held.Keep("c", 1, false, 2));
  EXPECT_TRUE(held.Keep("m", 1, true, 3));
  return held;
}

TEST(HeldDatagrams, GoOutInOrderUntilTheLinkIsFullAgainAndFailuresAreDroppedOnce) {
  struct Case {
    const char* name;
    std::vector<SendTry> answers;  // the system's, one per call, in order; then all go
    std::string sent;              // each datagram that went out, with its destination
    std::optional<FullLink> full;
    std::vector<int> failures;
    std::int64_t left;
  };
  const SendTry all{3, 0};
  const SendTry one{1, 0};
  const Case cases[] = {
      {"the link takes everything", {all, one, one, one}, "a1a1a1b2c2m3", std::nullopt, {}, 0},
      {"buffer full at the first", {{0, kBufferFull}}, "", FullLink::Buffer, {}, 6},
      {"queue full at the first", {{0, kQueueFull}}, "", FullLink::Queue, {}, 6},
      // The offloaded send cannot carry them (code 0): they go singly.
      {"no offload", {{0, 0}, one, one, one, one, one, one}, "a1a1a1b2c2m3", std::nullopt, {}, 0},
      {"offload refused, then full in the middle",
       {{0, kOffloadRefused}, one, {0, kBufferFull}},
       "a1",
       FullLink::Buffer,
       {},
       5},
      {"full at the last", {all, one, one, {0, kQueueFull}}, "a1a1a1b2c2", FullLink::Queue, {}, 1},
      {"a failure drops that one datagram",
       {all, {0, kUnreachable}, {0, kUnreachable}, one},
       "a1a1a1m3",
       std::nullopt,
       {kUnreachable},
       0},
      {"a failure, then full",
       {all, {0, kDown}, {0, kBufferFull}},
       "a1a1a1",
       FullLink::Buffer,
       {kDown},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Held held = Sample();
    std::size_t call = 0;
    std::string sent;
    const auto answer = [&](const Held::Datagram& d, std::int32_t asked) {
      const SendTry a = call < c.answers.size() ? c.answers[call] : SendTry{asked, 0};
      ++call;
      for (std::int32_t k = 0; k < a.sent; ++k)
        sent += d.wire + std::to_string(d.to);
      return a;
    };
    const Held::Outcome outcome =
        held.SendAll([&](const Held::Datagram& d) { return answer(d, d.count); },
                     [&](const Held::Datagram& d) { return answer(d, 1); });
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(outcome.full, c.full);
    EXPECT_EQ(outcome.failures, c.failures);
    EXPECT_EQ(held.Count(), c.left);
    EXPECT_EQ(outcome.taken, static_cast<std::int64_t>(c.sent.size() / 2));
  }
}

TEST(HeldDatagrams, ALaterTryGoesOnWhereTheLinkStoppedAndDropRunKeepsOneTimeMessages) {
  Held held = Sample();
  const auto none = [](const Held::Datagram&) { return SendTry{0, kBufferFull}; };
  EXPECT_EQ(held.SendAll(none, none).taken, 0);
  EXPECT_EQ(held.Count(), 6);
  // One of the three "a" at a time: the batch way is refused, so they go singly.
  std::string sent;
  int ones = 0;
  const Held::Outcome outcome = held.SendAll(
      [](const Held::Datagram&) {
        return SendTry{0, 0};
      },
      [&](const Held::Datagram& d) {
        if (++ones > 2)
          return SendTry{0, kBufferFull};
        sent += d.wire;
        return SendTry{1, 0};
      });
  EXPECT_EQ(sent, "aa");
  EXPECT_EQ(outcome.taken, 2);
  EXPECT_EQ(held.Count(), 4);

  EXPECT_EQ(held.DropRun(), 3);
  EXPECT_EQ(held.Count(), 1);
  sent.clear();
  held.SendAll(none, [&](const Held::Datagram& d) {
    sent += d.wire;
    return SendTry{1, 0};
  });
  EXPECT_EQ(sent, "m");
  EXPECT_TRUE(held.Empty());
}

TEST(HeldDatagrams, KeepsNoMoreThanItsBound) {
  Held held;
  EXPECT_TRUE(held.Keep("x", static_cast<std::int32_t>(Held::kMost) - 1, false, 0));
  EXPECT_TRUE(held.Keep("y", 1, true, 0));
  EXPECT_FALSE(held.Keep("z", 1, true, 0));
  EXPECT_EQ(held.Count(), Held::kMost);
  EXPECT_EQ(held.DropAll(), Held::kMost);
  EXPECT_TRUE(held.Empty());
}

}  // namespace
}  // namespace tolvex
