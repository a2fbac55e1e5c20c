// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/waiting_sends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "traffic/error.h"

namespace tolvex {
namespace {

TEST(WaitingSends, SentInOrderWithOneReportPerCause) {
  WaitingSends waiting;
  for (const char* text : {"a", "fail 11", "b", "fail 11", "fail 10040", "c"})
    waiting.Add(text);
  std::vector<std::string> sent;
  std::vector<int> reported;
  // The sender throws an Error for texts that start with "fail ", taking its number from the rest:
  // "fail 11" gives 11.
  waiting.SendAll(
      [&](std::string_view text) {
        if (text.starts_with("fail "))
          throw Error(std::stoi(std::string(text.substr(5))), "refused");
        sent.emplace_back(text);
      },
      [&](const Error& e) { reported.push_back(e.number()); });
  // A failed send does not stop the rest, so a, b and c still go out in order. The two failures
  // numbered 11 give one report, and the queue ends empty.
  EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(reported, (std::vector<int>{11, 10040}));
  EXPECT_EQ(waiting.Size(), 0u);
}

TEST(WaitingSends, KeepsAtMostItsLimitAndDropsThemAll) {
  WaitingSends waiting;
  // Five adds past kMost still leave only kMost waiting.
  for (std::size_t i = 0; i < WaitingSends::kMost + 5; ++i)
    waiting.Add("x");
  EXPECT_EQ(waiting.Size(), WaitingSends::kMost);
  EXPECT_EQ(waiting.Drop(), WaitingSends::kMost);
  // Drop emptied the queue, so a second Drop finds nothing, and SendAll never calls the sender.
  EXPECT_EQ(waiting.Drop(), 0u);
  int sends = 0;
  waiting.SendAll([&](std::string_view) { ++sends; }, {});
  EXPECT_EQ(sends, 0);
}

}  // namespace
}  // namespace tolvex
