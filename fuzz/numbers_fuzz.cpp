// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the conversions and the checked arithmetic against readings that share no code with them:
// a state machine for the number grammar, the C library's strtod/strtof for the values, exact
// decimal rounding done another way for TextToLong, 64-bit arithmetic for the 32-bit operations,
// and round trips through text.
//
// Every input is used whole as a number text, and its first bytes as raw values (a float, a
// double, two 32-bit integers), so each run exercises every function.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "fuzz/fuzz_check.h"
#include "traffic/error.h"
#include "traffic/numbers.h"

namespace tolvex::fuzz {
namespace {

// A number text in the pieces of its grammar.
struct Reading {
  std::string trimmed;  // what strtod reads
  bool negative = false;
  std::string integer;   // digits before the point
  std::string fraction;  // digits after it
  std::string exponent;  // digits after the e
  bool negativeExponent = false;
};

// The grammar of numbers.h as a state machine, apart from the scanner in numbers.cpp.
std::optional<Reading> Read(std::string_view text) {
  Reading r;
  r.trimmed = TrimBlanks(text);
  enum class State { Start, Signed, Integer, PointFirst, Fraction, E, ExponentSign, Exponent };
  State state = State::Start;
  for (const char c : r.trimmed) {
    const bool digit = c >= '0' && c <= '9';
    const bool sign = c == '+' || c == '-';
    switch (state) {
      case State::Start:
        if (sign) {
          r.negative = c == '-';
          state = State::Signed;
          break;
        }
        [[fallthrough]];
      case State::Signed:
        if (digit) {
          r.integer += c;
          state = State::Integer;
        } else if (c == '.') {
          state = State::PointFirst;
        } else {
          return std::nullopt;
        }
        break;
      case State::Integer:
        if (digit)
          r.integer += c;
        else if (c == '.')
          state = State::Fraction;
        else if (c == 'e' || c == 'E')
          state = State::E;
        else
          return std::nullopt;
        break;
      case State::PointFirst:  // a point needs a digit on one side at least
        if (!digit)
          return std::nullopt;
        r.fraction += c;
        state = State::Fraction;
        break;
      case State::Fraction:
        if (digit)
          r.fraction += c;
        else if (c == 'e' || c == 'E')
          state = State::E;
        else
          return std::nullopt;
        break;
      case State::E:
        if (sign) {
          r.negativeExponent = c == '-';
          state = State::ExponentSign;
          break;
        }
        [[fallthrough]];
      case State::ExponentSign:
      case State::Exponent:
        if (!digit)
          return std::nullopt;
        r.exponent += c;
        state = State::Exponent;
        break;
    }
  }
  if (state != State::Integer && state != State::Fraction && state != State::Exponent)
    return std::nullopt;
  return r;
}

// TextToLong by other means: t = floor(10 |x|) is read off the digits, and (t + 5) / 10 is |x|
// rounded with halves up, so the sign makes it half away from zero.
Outcome<std::int32_t> ExactRound(const Reading& r) {
  const std::string digits = r.integer + r.fraction;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos)
    return {0, 0};
  // No input is long enough for an exponent beyond a billion to differ from a billion.
  long long exponent = 0;
  for (const char c : r.exponent)
    exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
  if (r.negativeExponent)
    exponent = -exponent;
  // Digits of |x| before the point, counted from the first one that is not 0.
  const long long before =
      static_cast<long long>(r.integer.size()) + exponent - static_cast<long long>(first);
  if (before > 10)
    return {0, errc::Overflow};  // |x| >= 10^10
  if (before < 0)
    return {0, 0};  // |x| < 0.1
  std::string tenfold = digits.substr(first, static_cast<std::size_t>(before) + 1);
  tenfold.resize(static_cast<std::size_t>(before) + 1, '0');
  long long n = (std::stoll(tenfold) + 5) / 10;
  if (r.negative)
    n = -n;
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    return {0, errc::Overflow};
  return {static_cast<std::int32_t>(n), 0};
}

template <typename Float>
using BitsOf = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;

// TextToDouble and TextToSingle against strtod and strtof: the same texts refused, the same value
// to the bit (signed zero and subnormals included), and 6 exactly where the C library overflows.
template <typename Float>
void CheckAgainstStrto(const std::optional<Reading>& reading, const Outcome<Float>& got) {
  if (!reading) {
    FUZZ_CHECK(got.error == errc::NotANumber);
    return;
  }
  const char* begin = reading->trimmed.c_str();
  char* end = nullptr;
  Float expected;
  if constexpr (std::is_same_v<Float, float>)
    expected = std::strtof(begin, &end);
  else
    expected = std::strtod(begin, &end);
  FUZZ_CHECK(end == begin + reading->trimmed.size());  // the grammar is one strtod reads whole
  if (std::isinf(expected)) {
    FUZZ_CHECK(got.error == errc::Overflow);
    return;
  }
  FUZZ_CHECK(got.error == 0);
  FUZZ_CHECK(std::bit_cast<BitsOf<Float>>(got.value) == std::bit_cast<BitsOf<Float>>(expected));
}

void CheckTextToLong(std::string_view text, const std::optional<Reading>& reading) {
  const auto got = Catch([&] { return TextToLong(text); });
  if (!reading) {
    FUZZ_CHECK(got.error == errc::NotANumber);
    return;
  }
  const Outcome<std::int32_t> expected = ExactRound(*reading);
  FUZZ_CHECK(got.error == expected.error);
  FUZZ_CHECK(got.value == expected.value);
}

// RoundToLong and FloorToLong by their definitions, and RoundToLong against TextToLong of the
// exact decimal expansion of the same double: the two roundings must agree.
void CheckRounding(double x) {
  const auto rounded = Catch([&] { return RoundToLong(x); });
  const auto floored = Catch([&] { return FloorToLong(x); });
  if (std::isnan(x)) {
    FUZZ_CHECK(rounded.error == errc::InvalidArgument);
    FUZZ_CHECK(floored.error == errc::InvalidArgument);
    return;
  }
  if (rounded.error == 0) {
    // Exact: x and the whole number are within a factor of two of each other, or the number is 0.
    const double distance = std::fabs(x - rounded.value);
    FUZZ_CHECK(distance < 0.5 ||
               (distance == 0.5 && std::fabs(static_cast<double>(rounded.value)) > std::fabs(x)));
  } else {
    FUZZ_CHECK(rounded.error == errc::Overflow);
    FUZZ_CHECK(x >= 2147483647.5 || x <= -2147483648.5);
  }
  if (floored.error == 0) {
    FUZZ_CHECK(floored.value <= x && x < floored.value + 1.0);
  } else {
    FUZZ_CHECK(floored.error == errc::Overflow);
    FUZZ_CHECK(x >= 2147483648.0 || x < -2147483648.0);
  }
  if (std::fabs(x) < 0x1p32) {
    // A double below 2^32 has at most 1074 digits after the point, all of them printed here.
    char exact[1200];
    std::snprintf(exact, sizeof exact, "%.1080f", x);
    const auto fromText = Catch([&] { return TextToLong(exact); });
    FUZZ_CHECK(fromText.error == rounded.error);
    FUZZ_CHECK(fromText.value == rounded.value);
  }
}

// The fewest significant digits with which printf's correctly rounded %e reads back to f.
int ShortestPrintfDigits(float f) {
  for (int digits = 1; digits < 9; ++digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(f));
    if (std::strtof(text, nullptr) == f)
      return digits;
  }
  return 9;  // always enough for a float
}

// NumberToText: a leading space or minus sign, plain fixed digits, the same float back, and no
// more digits than it takes.
void CheckNumberToText(float f) {
  const std::string text = NumberToText(f);
  if (!std::isfinite(f))
    return;  // no draw or setting is infinite; only that it does not crash counts here
  if (f == 0.0f) {
    FUZZ_CHECK(text == " 0");
    return;
  }
  FUZZ_CHECK(text.size() >= 2 && text.front() == (f > 0 ? ' ' : '-'));
  const std::string_view body = std::string_view(text).substr(1);
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  FUZZ_CHECK(!whole.empty() && whole.find_first_not_of("0123456789") == std::string_view::npos);
  FUZZ_CHECK(whole == "0" || whole.front() != '0');
  if (point != std::string_view::npos) {
    const std::string_view fraction = body.substr(point + 1);
    FUZZ_CHECK(!fraction.empty() && fraction.back() != '0');
    FUZZ_CHECK(fraction.find_first_not_of("0123456789") == std::string_view::npos);
  }
  FUZZ_CHECK(std::bit_cast<std::uint32_t>(TextToSingle(text)) == std::bit_cast<std::uint32_t>(f));
  if (std::trunc(f) == f) {
    // A whole float is written out in all its digits.
    char exact[64];
    std::snprintf(exact, sizeof exact, "%.0f", std::fabs(static_cast<double>(f)));
    FUZZ_CHECK(body == exact);
  } else {
    std::string significant(body);
    significant.erase(std::remove(significant.begin(), significant.end(), '.'), significant.end());
    significant.erase(0, significant.find_first_not_of('0'));
    FUZZ_CHECK(static_cast<int>(significant.size()) <= ShortestPrintfDigits(f));
  }
}

void CheckCheckedArithmetic(std::int32_t a, std::int32_t b) {
  const auto expect = [](const Outcome<std::int32_t>& got, std::int64_t exact) {
    if (exact < std::numeric_limits<std::int32_t>::min() ||
        exact > std::numeric_limits<std::int32_t>::max()) {
      FUZZ_CHECK(got.error == errc::Overflow);
    } else {
      FUZZ_CHECK(got.error == 0);
      FUZZ_CHECK(got.value == exact);
    }
  };
  const std::int64_t wideA = a;
  const std::int64_t wideB = b;
  expect(Catch([&] { return CheckedAdd(a, b); }), wideA + wideB);
  expect(Catch([&] { return CheckedSub(a, b); }), wideA - wideB);
  const auto rem = Catch([&] { return CheckedRem(a, b); });
  if (b == 0)
    FUZZ_CHECK(rem.error == errc::DivisionByZero);
  else
    expect(rem, wideA % wideB);
}

void CheckLongToText(std::int32_t value) {
  const std::string text = LongToText(value);
  FUZZ_CHECK(text == std::to_string(value));
  const auto back = Catch([&] { return TextToLong(text); });
  FUZZ_CHECK(back.error == 0);
  FUZZ_CHECK(back.value == value);
  // Halves and near halves next to every whole number, as text against the exact rounding and as
  // doubles against the definition: where rounding goes wrong, if anywhere.
  for (const char* tail : {".5", ".4999999999999999999", ".5000000000000000001", "e0", "0e-1"}) {
    const std::string near = text + tail;
    CheckTextToLong(near, Read(near));
  }
  const double whole = value;
  for (const double half : {whole - 0.5, whole + 0.5}) {
    CheckRounding(half);
    CheckRounding(std::nextafter(half, whole));
  }
}

// The first character's bytes, told by the lead byte's leading one bits: none for ASCII, 2 to 4
// for the lead of a sequence; a stray continuation byte or an invalid lead counts alone.
std::size_t FirstCharacterBytes(std::string_view text) {
  const int ones = std::countl_one(static_cast<unsigned char>(text.front()));
  const std::size_t bytes = ones >= 2 && ones <= 4 ? static_cast<std::size_t>(ones) : 1;
  return std::min(bytes, text.size());
}

void CheckRepeatChar(std::int32_t raw, std::string_view text) {
  const std::int32_t count = raw < 0 ? raw : raw % 4097;  // keeps the allocation small
  const auto got = Catch([&] { return RepeatChar(count, text); });
  if (count < 0 || text.empty()) {
    FUZZ_CHECK(got.error == errc::InvalidArgument);
    return;
  }
  FUZZ_CHECK(got.error == 0);
  const std::size_t bytes = FirstCharacterBytes(text);
  FUZZ_CHECK(got.value.size() == static_cast<std::size_t>(count) * bytes);
  for (std::size_t i = 0; i < got.value.size(); i += bytes)
    FUZZ_CHECK(got.value.compare(i, bytes, text.substr(0, bytes)) == 0);
}

// The text in a message: whole up to 40 bytes, else cut at the last character boundary at or
// before byte 40, then an ellipsis.
void CheckQuoteText(std::string_view text) {
  const std::string quoted = QuoteText(text);
  if (text.size() <= 40) {
    FUZZ_CHECK(quoted == "\"" + std::string(text) + "\"");
    return;
  }
  constexpr std::string_view kEnd = "\xE2\x80\xA6\"";
  FUZZ_CHECK(quoted.size() >= 1 + kEnd.size() && quoted.front() == '"');
  FUZZ_CHECK(std::string_view(quoted).substr(quoted.size() - kEnd.size()) == kEnd);
  const std::size_t cut = quoted.size() - 1 - kEnd.size();
  FUZZ_CHECK(cut <= 40);
  FUZZ_CHECK(std::string_view(quoted).substr(1, cut) == text.substr(0, cut));
  const auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  FUZZ_CHECK(cut == 0 || !continuation(cut));
  for (std::size_t i = cut + 1; i <= 40; ++i)
    FUZZ_CHECK(continuation(i));
}

// The float steps' error numbers as numbers.h gives them, and Floor by its definition.
void CheckFloatSteps(double a, double b) {
  const auto log = Catch([&] { return NaturalLog(a); });
  FUZZ_CHECK((log.error == errc::InvalidArgument) == !(a > 0.0));
  if (a >= std::numeric_limits<double>::min() && std::isfinite(a))
    FUZZ_CHECK(std::fabs(std::exp(log.value) - a) <= 1e-11 * a);
  const auto checked = Catch([&] { return CheckFloat(a); });
  FUZZ_CHECK(checked.error == (std::isnan(a)   ? errc::InvalidArgument
                               : std::isinf(a) ? errc::Overflow
                                               : 0));
  const auto divided = Catch([&] { return CheckedDivide(a, b); });
  if (b == 0.0) {
    FUZZ_CHECK(divided.error == errc::DivisionByZero);
  } else {
    const double quotient = a / b;
    FUZZ_CHECK(divided.error == (std::isnan(quotient)   ? errc::InvalidArgument
                                 : std::isinf(quotient) ? errc::Overflow
                                                        : 0));
  }
  if (std::isfinite(a)) {
    const double floor = Floor(a);
    FUZZ_CHECK(floor <= a && (floor == a || a < floor + 1.0) && std::trunc(floor) == floor);
  }
}

// The input's bytes from offset on as a T, zero-padded past its end.
template <typename T>
T Raw(std::string_view input, std::size_t offset) {
  unsigned char bytes[sizeof(T)] = {};
  if (offset < input.size())
    std::memcpy(bytes, input.data() + offset, std::min(sizeof(T), input.size() - offset));
  return std::bit_cast<T>(bytes);
}

}  // namespace
}  // namespace tolvex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvex;
  using namespace tolvex::fuzz;
  const std::string_view input = TakeInput(data, size);

  // The input as a number text.
  const std::optional<Reading> reading = Read(input);
  const auto asDouble = Catch([&] { return TextToDouble(input); });
  const auto asSingle = Catch([&] { return TextToSingle(input); });
  CheckAgainstStrto(reading, asDouble);
  CheckAgainstStrto(reading, asSingle);
  CheckTextToLong(input, reading);
  if (asDouble.error == 0)
    CheckRounding(asDouble.value);
  if (asSingle.error == 0)
    CheckNumberToText(asSingle.value);
  CheckQuoteText(input);

  // The input's first bytes as raw values.
  CheckNumberToText(Raw<float>(input, 0));
  CheckRounding(Raw<double>(input, 0));
  CheckCheckedArithmetic(Raw<std::int32_t>(input, 0), Raw<std::int32_t>(input, 4));
  CheckLongToText(Raw<std::int32_t>(input, 0));
  CheckRepeatChar(Raw<std::int32_t>(input, 0), input.substr(std::min<std::size_t>(4, size)));
  CheckFloatSteps(Raw<double>(input, 0), Raw<double>(input, 8));
  return 0;
}
