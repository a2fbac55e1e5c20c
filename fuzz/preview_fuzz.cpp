// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes Generate Numbers with any seed text: the same text gives the same line whatever the source
// held before; a text that is refused leaves the source as it was; a line holds ten draws in [0,
// 1), each after one space, and they are the draws of a Mersenne Twister written out from its
// definition (mt_reference.h), seeded from strtod's reading of the text.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/mt_reference.h"
#include "traffic/error.h"
#include "traffic/numbers.h"
#include "traffic/random_source.h"

namespace tolvex::fuzz {
namespace {

// Whether two sources are in the same state, judged by their next draws (copies: both stay put).
bool SameDraws(RandomSource a, RandomSource b) {
  for (int i = 0; i < 8; ++i) {
    if (a.RandomNext() != b.RandomNext())
      return false;
  }
  return true;
}

// Whether a source goes on as the reference does (copies: both stay put).
bool SameDraws(RandomSource a, MtReference b) {
  for (int i = 0; i < 8; ++i) {
    if (a.RandomNext() != b.Next())
      return false;
  }
  return true;
}

// The words of a line that puts one space before each.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    FUZZ_CHECK(line[at] == ' ');
    const std::size_t next = line.find(' ', at + 1);
    const std::size_t end = next == std::string_view::npos ? line.size() : next;
    FUZZ_CHECK(end > at + 1);  // no empty word: never two spaces in a row, none at the end
    words.emplace_back(line.substr(at + 1, end - at - 1));
    at = end;
  }
  return words;
}

}  // namespace
}  // namespace tolvex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvex;
  using namespace tolvex::fuzz;
  const std::string_view seedText = TakeInput(data, size);

  RandomSource fresh;
  RandomSource used;  // has shown another line and drawn on since
  GenerateNumbers(used, "7");
  used.RandomNext();

  const auto first = Catch([&] { return GenerateNumbers(fresh, seedText); });
  const auto second = Catch([&] { return GenerateNumbers(used, seedText); });
  FUZZ_CHECK(first.error == second.error);
  if (first.error != 0) {
    // Only the seed's conversion can fail, and it fails after the reset: whatever state a source
    // was in, it is left reset, not seeded.
    FUZZ_CHECK(first.error == errc::NotANumber || first.error == errc::Overflow);
    RandomSource reset;
    reset.RandomReset(-1);
    FUZZ_CHECK(SameDraws(fresh, reset));
    FUZZ_CHECK(SameDraws(used, reset));
    return 0;
  }
  FUZZ_CHECK(first.value == second.value);

  // The draws of the reference seeded from the same text, read by the C library instead of
  // TextToDouble.
  const std::string trimmed(TrimBlanks(seedText));
  MtReference run(std::floor(std::strtod(trimmed.c_str(), nullptr)));

  const std::vector<std::string> words = Words(first.value);
  FUZZ_CHECK(words.size() == 10);
  for (const std::string& word : words) {
    const float number = std::strtof(word.c_str(), nullptr);
    FUZZ_CHECK(number >= 0.0f && number < 1.0f);
    FUZZ_CHECK(number == run.Next());
  }
  // Both sources go on with the eleventh draw, as a run started from the text would.
  FUZZ_CHECK(SameDraws(fresh, run));
  FUZZ_CHECK(SameDraws(used, run));
  return 0;
}
