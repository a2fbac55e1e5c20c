// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes how the remote host and port boxes are read, whatever is typed or pasted: each reading is
// a value or a reason, never both; a port is in 0..65535 and is the number the text spells, read
// by strtod; a host is the text without white space around it or the brackets around an IPv6
// address, and a host of digits and dots is a dotted IPv4 address as inet_pton reads one; a reason
// stays short enough for a tooltip.

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "endpoint/destination_text.h"
#include "fuzz/fuzz_check.h"
#include "traffic/numbers.h"

namespace tolvex::fuzz {
namespace {

// Quoted texts are cut to 40 characters, so no reason grows with the input.
constexpr std::size_t kLongestReason = 160;

void CheckPort(std::string_view text) {
  const PortReading reading = ReadPortText(text);
  FUZZ_CHECK(reading.port.has_value() != !reading.problem.empty());
  FUZZ_CHECK(reading.problem.size() <= kLongestReason);

  // The grammar is the numbers' own (fuzzed against strtod by numbers_fuzz); its value, read here
  // by the C library, decides whether the text is a port.
  const std::string_view spaced = TrimWhiteSpace(text);
  const auto number = Catch([&] { return TextToDouble(spaced); });
  if (number.error != 0) {
    FUZZ_CHECK(!reading.port);
    return;
  }
  const std::string trimmed(TrimBlanks(spaced));
  const double value = std::strtod(trimmed.c_str(), nullptr);
  if (reading.port) {
    FUZZ_CHECK(*reading.port >= 0 && *reading.port <= 65535);
    FUZZ_CHECK(std::fabs(value - *reading.port) <= 0.5);
    return;
  }
  // Refused: only a number that does not round into the range, with room for where a double
  // cannot tell which side of a half the text is on.
  FUZZ_CHECK(!(value > -0.49 && value < 65535.49));
}

void CheckHost(std::string_view text) {
  const HostReading reading = ReadHostText(text);
  FUZZ_CHECK(reading.host.has_value() != !reading.problem.empty());
  FUZZ_CHECK(reading.problem.size() <= kLongestReason);
  const std::string_view trimmed = TrimWhiteSpace(text);
  const bool bracketed = trimmed.size() > 2 && trimmed.front() == '[' && trimmed.back() == ']';
  const std::string_view host = bracketed ? trimmed.substr(1, trimmed.size() - 2) : trimmed;
  // What a system's legacy forms would read as an IPv4 number: it must be four decimal parts.
  const bool numeric = !host.empty() && host.front() >= '0' && host.front() <= '9' &&
                       host.find_first_not_of("0123456789abcdefABCDEFxX.") == host.npos;
  in_addr quad{};
  const bool dotted = numeric && ::inet_pton(AF_INET, std::string(host).c_str(), &quad) == 1;
  // No host name has a control character in it (a pasted bell or escape).
  const bool control = std::any_of(host.begin(), host.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
  });
  if (!reading.host) {
    FUZZ_CHECK(host.empty() || control || (numeric && !dotted));
    return;
  }
  FUZZ_CHECK(*reading.host == host);
  FUZZ_CHECK(!reading.host->empty());
  FUZZ_CHECK(!control);
  FUZZ_CHECK(!numeric || dotted);
}

}  // namespace
}  // namespace tolvex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tolvex::fuzz::TakeInput(data, size);
  tolvex::fuzz::CheckPort(text);
  tolvex::fuzz::CheckHost(text);
  return 0;
}
