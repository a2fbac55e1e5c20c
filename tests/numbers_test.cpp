// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "tests/error_outcome.h"
#include "traffic/error.h"

namespace tolvex {
namespace {

// "0.", zeros more zeros, then "1e1": a tiny number whose exponent is positive.
std::string TinyWithExponent(int zeros) {
  // For 2 zeros this gives "0.001e1", which is 0.01. With 400 zeros the digits alone lie below the
  // smallest double even though the exponent is positive, so the reader must weigh digits and
  // exponent together before it decides on underflow or overflow.
  return "0." + std::string(zeros, '0') + "1e1";
}

// Each case checks the sign bit as well as the value, because EXPECT_EQ treats -0.0 and 0.0 as
// equal. So "-1e-400" must underflow to a negative zero, not to plain zero.
TEST(TextToDouble, ReadsEveryAcceptedForm) {
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"0", 0.0},
      {"25", 25.0},
      {"  25  ", 25.0},
      {"\t-3\t", -3.0},
      {"+7", 7.0},
      {"2.6", 2.6},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.25", -0.25},
      {"1e3", 1000.0},
      {"1E-2", 0.01},
      {"2.5e+2", 250.0},
      {"007", 7.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"123e-500", 0.0},
      {"2147483648", 2147483648.0},
      {"0.1", 0.1},
      {"1e-99999999999999999999", 0.0},
      {"0.0000000001e11", 10.0},
      {"-0", -0.0},
      {TinyWithExponent(50), 1e-50},
      {TinyWithExponent(400), 0.0},  // too small for a double, not too large
      {"-" + TinyWithExponent(400), -0.0},
  };
  for (const auto& c : cases) {
    // The trace is cut to 40 characters so the texts with hundreds of zeros stay readable in a
    // failure.
    SCOPED_TRACE(c.text.substr(0, 40));
    const double value = TextToDouble(c.text);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(std::signbit(value), std::signbit(c.value));
  }
}

TEST(TextToDouble, RejectsTextsThatSpellNoNumber) {
  // Every text here must raise NotANumber: signs or points with no digits, hex, infinity and NaN
  // spellings, separators, and texts with a number followed by anything else.
  for (const char* text :
       {"",  " ", "abc", "1,000", "0x10",  "inf",   "-inf", "nan", "NaN", "1e", "e5",
        ".", "-", "+-1", "1..2",  "1.2.3", "12abc", "1 2",  "--1", "1e+", "١٢", "\xff"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf([&] { TextToDouble(text); }), errc::NotANumber);
  }
}

TEST(TextToDouble, OverflowIsSixAndMessageQuotesTheText) {
  // "0.000001e400" still overflows although its digits begin small: the exponent wins, the mirror
  // of TinyWithExponent(400) underflowing.
  for (const char* text : {"1e400", "-1e400", "1e99999999999999999999", "0.000001e400"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf([&] { TextToDouble(text); }), errc::Overflow);
  }
  // The message quotes the whole text exactly as given, and EXPECT_STREQ compares all of what().
  try {
    TextToDouble("abc");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "\"abc\" is not a number");
  }
}

TEST(TextToDouble, LongTextIsShortenedInTheMessage) {
  // A megabyte of one letter is NotANumber, yet the message quoting it must stay under 80
  // characters.
  const std::string paste(1 << 20, 'x');
  try {
    TextToDouble(paste);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::NotANumber);
    EXPECT_LT(std::string(e.what()).size(), 80u);
  }
  // A megabyte of digits is still a number, just a large one.
  EXPECT_EQ(ErrorOf([] { TextToDouble(std::string(1 << 20, '9')); }), errc::Overflow);
}

// Switches LC_NUMERIC to the first of a few German locales that exists here, and back at scope end.
class CommaLocale {
 public:
  CommaLocale() {
    // A null name only queries the locale. The result is copied into saved_ at once, since a later
    // setlocale call may overwrite what it points to; a null result falls back to "C".
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old ? old : "C";
    // POSIX names first, then the Windows CRT's (which wine understands too).
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "de-DE"}) {
      // The first name setlocale accepts is kept. name_ then points at a string literal, so it
      // stays valid after the loop.
      if (std::setlocale(LC_NUMERIC, name)) {
        name_ = name;
        return;
      }
    }
  }
  // Restores the locale that was active before, so later tests in the process see it unchanged.
  ~CommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  // Copying is deleted so only one object restores the locale, and only once.
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // The locale that was set, or nullptr when none of them exists.
  const char* name() const { return name_; }

 private:
  std::string saved_;
  const char* name_ = nullptr;
};

TEST(TextToDouble, IgnoresTheLocaleDecimalComma) {
  const CommaLocale locale;
  if (!locale.name())
    GTEST_SKIP() << "no German locale here";
  // Without a comma the locale would prove nothing.
  if (std::string(std::localeconv()->decimal_point) != ",")
    GTEST_SKIP() << locale.name() << " has no decimal comma here";
  // With a decimal comma active, a point still parses, a comma is refused, and NumberToText still
  // writes a point.
  EXPECT_EQ(TextToDouble("2.5"), 2.5);
  EXPECT_EQ(TextToDouble("-1.25e1"), -12.5);
  EXPECT_EQ(ErrorOf([] { TextToDouble("2,5"); }), errc::NotANumber);
  EXPECT_EQ(NumberToText(2.5f), " 2.5");
}

// "16777217" lands on 16777216 because a float keeps 24 bits of significand. "1e-45" rounds to the
// smallest subnormal, 2^-149, rather than to zero, while 1e-50 and the tiny text with 50 zeros go
// to zero with their sign kept.
TEST(TextToSingle, RoundsToFloatAndOverflowsBeyondIt) {
  const struct {
    std::string text;
    float value;
  } cases[] = {
      {"2.6", 2.6f},
      {"16777217", 16777216.0f},
      {"1e-50", 0.0f},
      {"1e-45", 0x1p-149f},  // the smallest float, not zero
      {TinyWithExponent(50), 0.0f},
      {"-" + TinyWithExponent(50), -0.0f},
      {"3.4028235e38", 0x1.fffffep127f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const float value = TextToSingle(c.text);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(std::signbit(value), std::signbit(c.value));
  }
  // Values beyond the largest float must raise Overflow rather than come back as infinity.
  for (const char* text : {"1e39", "-1e39", "3.4028236e38", "0.0001e43"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf([&] { TextToSingle(text); }), errc::Overflow);
  }
}

// Rounding works on the digits as written, not on the nearest double. "0.49999999999999999" reads
// as the double 0.5 but still rounds to 0, and "8.5000000000000001" goes up to 9.
TEST(TextToLong, RoundsTheDigitsAsWrittenHalfAwayFromZero) {
  const struct {
    std::string text;
    std::int32_t value;
  } cases[] = {
      {"2.6", 3},
      {"2.5", 3},
      {"-2.5", -3},
      {"2.4999", 2},
      {"-0.4", 0},
      {"0.5", 1},
      {"100", 100},
      {" 30 ", 30},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648},
      {"2147483647.4", 2147483647},
      {"-2147483648.4", -2147483648},
      // Just below a half, closer to it than a double can tell: still down.
      {"8.4999999999999999", 8},
      {"0.49999999999999999", 0},
      {"0.49999999999999994", 0},
      {"-0.49999999999999999", 0},
      {"2147483647.4999999999", 2147483647},
      {"-2147483648.4999", -2147483648},
      {"8.5000000000000001", 9},
      {"-1.5", -2},
      // The exponent moves the point exactly.
      {"2.5e0", 3},
      {"25e-1", 3},
      {"-25e-1", -3},
      {"0.0000025e6", 3},
      {"4.5e1", 45},
      {"21474836474e-1", 2147483647},
      {"00000000002147483647", 2147483647},
      {"1e9", 1000000000},
      {"0.000e5", 0},
      {"1e-400", 0},
      {"5e-1", 1},
      {"4.9e-1", 0},
      {TinyWithExponent(50), 0},
      {TinyWithExponent(400), 0},
  };
  // The exponent moves the point before rounding. "25e-1" is 2.5, so it gives 3, and
  // "21474836474e-1" is 2147483647.4, which stays in range.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToLong(c.text), c.value);
  }
}

TEST(TextToLong, FailsOutsideTheRangeAndOnNoNumber) {
  // The range is checked after rounding. 2147483647.5 rounds away from zero to 2147483648 and
  // overflows, while 2147483647.4 in the previous test stays in range.
  for (const char* text :
       {"2147483647.5", "2147483648", "-2147483648.5", "-2147483649", "1e10", "1e400",
        "21474836475e-1", "99999999999.4", "9999999999", "1e99999999999999999999"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf([&] { TextToLong(text); }), errc::Overflow);
  }
  // Empty text is NotANumber, not zero.
  EXPECT_EQ(ErrorOf([] { TextToLong(""); }), errc::NotANumber);
}

TEST(RoundingToLong, RoundsHalvesAwayFromZeroAndNothingBelowAHalfUp) {
  // belowHalf is the largest double under 0.5. Adding 0.5 to it and flooring would give 1, since
  // the sum rounds to 1.0, so this case catches that formula.
  const double belowHalf = std::nextafter(0.5, 0.0);
  const struct {
    double value;
    std::int32_t rounded;
  } cases[] = {
      {belowHalf, 0},
      {-belowHalf, 0},
      {0.5, 1},
      {-0.5, -1},
      {1.5, 2},
      {-1.5, -2},
      {2.5, 3},
      {-2.5, -3},
      {std::nextafter(1.5, 0.0), 1},
      {std::nextafter(-2.5, 0.0), -2},
      {10.4, 10},
      {0.0, 0},
      {-0.0, 0},
      {2147483647.4, 2147483647},
      {-2147483648.49999, -2147483648},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RoundToLong(c.value), c.rounded);
  }
  // Beyond 2^52 every double is whole already.
  for (double whole : {0x1p52 + 1.0, -0x1p52 - 1.0, 0x1p53 + 2.0, 1e300}) {
    EXPECT_EQ(Round(whole), whole) << whole;
  }
  EXPECT_EQ(Round(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(Round(std::nan(""))));
}

TEST(RoundingToLong, FloorAndRoundFollowTheirOwnRules) {
  // FloorToLong goes toward minus infinity, so -0.5 gives -1. -2147483648.0 is the lowest value in
  // range, and -2147483648.5 floors below it and overflows.
  EXPECT_EQ(FloorToLong(2.6), 2);
  EXPECT_EQ(FloorToLong(-0.5), -1);
  EXPECT_EQ(FloorToLong(-2147483648.0), -2147483648);
  EXPECT_EQ(FloorToLong(2147483647.9), 2147483647);
  EXPECT_EQ(Floor(-2.5), -3.0);
  for (double bad :
       {2147483648.0, -2147483649.0, -2147483648.5, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(ErrorOf([&] { FloorToLong(bad); }), errc::Overflow) << bad;
    EXPECT_EQ(ErrorOf([&] { RoundToLong(bad); }), errc::Overflow) << bad;
  }
  // Halves go away from zero, so 2147483647.5 overflows. NaN raises InvalidArgument rather than
  // Overflow.
  EXPECT_EQ(ErrorOf([] { RoundToLong(2147483647.5); }), errc::Overflow);
  EXPECT_EQ(ErrorOf([] { RoundToLong(std::nan("")); }), errc::InvalidArgument);
  EXPECT_EQ(ErrorOf([] { FloorToLong(std::nan("")); }), errc::InvalidArgument);
}

TEST(LongToText, PlainDigits) {
  EXPECT_EQ(LongToText(0), "0");
  EXPECT_EQ(LongToText(5001), "5001");
  // -2147483647 - 1 spells the lowest int32 without a literal that would not fit an int.
  EXPECT_EQ(LongToText(-2147483647 - 1), "-2147483648");
}

// The text is the shortest one that reads back to the same float, in fixed notation. Negative zero
// prints as " 0", and 2^-24 is written out in full rather than with an exponent.
TEST(NumberToText, ShortestFixedTextWithLeadingSpace) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.7055475f, " 0.7055475"}, {0.0f, " 0"}, {-0.0f, " 0"},    {0.5f, " 0.5"},
      {-0.25f, "-0.25"},          {1.0f, " 1"}, {100.0f, " 100"}, {0x1p-24f, " 0.000000059604645"},
      {16777216.0f, " 16777216"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumberToText(c.value), c.text);
  }
}

TEST(NumberToText, ReadsBackToTheSameFloat) {
  // Steps of 9973 through the multiples of 2^-24 below 1, about 1700 values. Each is printed and
  // read back by TextToSingle, which must accept the leading space.
  for (std::uint32_t k = 1; k < (1u << 24); k += 9973) {
    const float value = static_cast<float>(k) * 0x1p-24f;
    const std::string text = NumberToText(value);
    ASSERT_EQ(text.front(), ' ');
    ASSERT_EQ(TextToSingle(text), value) << text;
  }
}

TEST(RepeatChar, CopiesTheFirstCharacter) {
  // The first character is copied whole, even a two-byte UTF-8 one. A zero count gives an empty
  // string; a negative count or an empty text raises InvalidArgument.
  EXPECT_EQ(RepeatChar(3, "F"), "FFF");
  EXPECT_EQ(RepeatChar(0, "F"), "");
  EXPECT_EQ(RepeatChar(2, "xyz"), "xx");
  EXPECT_EQ(RepeatChar(2, "\xC3\xA9z"), "\xC3\xA9\xC3\xA9");  // é, a two-byte character
  EXPECT_EQ(RepeatChar(8, "F").size(), 8u);
  EXPECT_EQ(ErrorOf([] { RepeatChar(-1, "F"); }), errc::InvalidArgument);
  EXPECT_EQ(ErrorOf([] { RepeatChar(1, ""); }), errc::InvalidArgument);
}

TEST(NaturalLog, DefinedAboveZeroOnly) {
  // Zero, negatives and NaN raise InvalidArgument rather than returning minus infinity or NaN.
  EXPECT_DOUBLE_EQ(NaturalLog(std::exp(1.0)), 1.0);
  EXPECT_EQ(NaturalLog(1.0), 0.0);
  for (double bad : {0.0, -1.0, std::nan("")}) {
    EXPECT_EQ(ErrorOf([&] { NaturalLog(bad); }), errc::InvalidArgument) << bad;
  }
}

TEST(CheckedArithmetic, OverflowIsSixDivisionByZeroEleven) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(CheckedSub(-1, 1), -2);
  EXPECT_EQ(ErrorOf([] { CheckedSub(kMin, 1); }), errc::Overflow);
  EXPECT_EQ(ErrorOf([] { CheckedAdd(kMax, 1); }), errc::Overflow);
  // CheckedRem keeps the dividend's sign, as C++ % does. kMin % -1, undefined for the built-in
  // operator, gives 0 here. 1e308 * 10 is infinity, which CheckFloat reports as Overflow.
  EXPECT_EQ(CheckedRem(-20, 10), 0);
  EXPECT_EQ(CheckedRem(-21, 10), -1);
  EXPECT_EQ(CheckedRem(kMin, -1), 0);
  EXPECT_EQ(ErrorOf([] { CheckedRem(5, 0); }), errc::DivisionByZero);
  EXPECT_EQ(ErrorOf([] { CheckedDivide(1.0, 0.0); }), errc::DivisionByZero);
  EXPECT_EQ(ErrorOf([] { CheckFloat(std::nan("")); }), errc::InvalidArgument);
  EXPECT_EQ(ErrorOf([] { CheckFloat(1e308 * 10); }), errc::Overflow);
}

}  // namespace
}  // namespace tolvex
