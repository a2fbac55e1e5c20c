// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/box_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "tests/error_outcome.h"
#include "traffic/numbers.h"

namespace tolvex {
namespace {

// Each step commits a text to one box (or leaves it) and reads it as a whole number and as a
// float, twice: every read must give what converting the committed text anew gives, so a kept
// value never outlives its text and a kept failure repeats with its number and message.
TEST(BoxValues, GiveWhatConvertingTheCommittedTextGivesAndFollowEachCommit) {
  const std::string longNumber = "  " + std::string(300, '0') + "42.5  ";
  const struct {
    Box box;
    std::string text;
    double asLong;  // expected TextToLong, or NAN for a failure
    int failure;    // the failure's number when asLong is NAN
  } steps[] = {
      {Box::ISconst, "50", 50, 0},
      {Box::ISconst, "50", 50, 0},  // committed again, unchanged
      {Box::ISconst, "60", 60, 0},
      {Box::ISconst, "", NAN, errc::NotANumber},
      {Box::ISconst, "", NAN, errc::NotANumber},
      {Box::ISconst, "5", 5, 0},  // shorter than a text before it
      {Box::ISconst, "3e9", NAN, errc::Overflow},
      {Box::ISconst, "50", 50, 0},  // back to an earlier text
      {Box::NumSamples, "10.4", 10, 0},
      {Box::NumSamples, "-2.5", -3, 0},
      {Box::NumSamples, "abc", NAN, errc::NotANumber},
      {Box::Pconst, longNumber, 43, 0},
      {Box::Pconst, longNumber.substr(0, 200), 0, 0},
      {Box::Pconst, "8", 8, 0},
      {Box::Pconst, "20\r\n", 20, 0},  // pasted from a terminal
      {Box::Pconst, "\n", NAN, errc::NotANumber},
  };
  BoxValues values;
  values.Commit(Box::Pexp, "8");
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text.substr(0, 20));
    values.Commit(step.box, step.text);
    const std::string_view trimmed = TrimSpace(step.text);
    EXPECT_EQ(values.Text(step.box), trimmed);
    const Outcome expectLong = Attempt([&] { return TextToLong(trimmed); });
    const Outcome expectDouble = Attempt([&] { return TextToDouble(trimmed); });
    if (step.failure == 0) {
      EXPECT_EQ(expectLong.value, step.asLong);
    } else {
      EXPECT_EQ(expectLong.number, step.failure);
    }
    for (int read = 0; read < 2; ++read) {
      EXPECT_EQ(Attempt([&] { return values.Long(step.box); }), expectLong);
      EXPECT_EQ(Attempt([&] { return values.Double(step.box); }), expectDouble);
    }
    // Other boxes keep their own texts' values.
    EXPECT_EQ(values.Long(Box::Pexp), 8);
  }
  // The fill character is kept as typed: a space is a fill like any other.
  EXPECT_TRUE(values.Commit(Box::PacketFill, " "));
  EXPECT_EQ(values.Text(Box::PacketFill), " ");
  EXPECT_FALSE(values.Commit(Box::PacketFill, " "));
}

}  // namespace
}  // namespace tolvex
