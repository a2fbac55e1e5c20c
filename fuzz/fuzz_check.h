// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fuzz targets share: a check that stops the fuzzer with the failing condition and the
// input that broke it, and a way to catch the program's Error as a number.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "traffic/error.h"

namespace tolvex::fuzz {

// The input being run, for the report of a failed check.
inline std::string_view currentInput;

// The fuzzer's input as text, noted for that report.
inline std::string_view TakeInput(const std::uint8_t* data, std::size_t size) {
  currentInput = std::string_view(reinterpret_cast<const char*>(data), size);
  return currentInput;
}

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\ninput (%zu bytes):", file, line, condition,
               currentInput.size());
  for (std::size_t i = 0; i < currentInput.size() && i < 200; ++i)
    std::fprintf(stderr, " %02x", static_cast<unsigned char>(currentInput[i]));
  std::fprintf(stderr, "\n");
  std::abort();  // libFuzzer saves the input as a finding
}

// A conversion's outcome: its value, or the number of the Error it threw (0 when none).
template <typename T>
struct Outcome {
  T value{};
  int error = 0;
};

template <typename Fn>
auto Catch(Fn&& fn) -> Outcome<decltype(fn())> {
  try {
    return {fn(), 0};
  } catch (const Error& e) {
    return {{}, e.number()};
  }
}

// White space around a pasted text, line ends included, which the boxes drop before reading.
inline std::string_view TrimWhiteSpace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// Spaces and tabs around a number text, the only blanks its grammar allows.
inline std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace tolvex::fuzz

// A macro, so that the report names the file and line of the check.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::tolvex::fuzz::Fail(#condition, __FILE__, __LINE__))
