// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/destination_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvex {
namespace {

TEST(DestinationText, ReadPortTextGivesThePortOrWhyNot) {
  const std::string longDigits(50, '9');
  const std::string longLetters(45, 'x');
  const struct {
    std::string text;
    std::optional<std::int32_t> port;
    std::string problem;
  } cases[] = {
      {"30", 30, ""},
      {" 0 ", 0, ""},
      {"65535", 65535, ""},
      {"2.6", 3, ""},    // rounded, as every whole-number setting
      {"20\n", 20, ""},  // pasted from a terminal
      {"40000\r\n", 40000, ""},
      {"abc", std::nullopt, "\"abc\" is not a number"},
      {"70000", std::nullopt, "\"70000\" is not a port (0 to 65535)"},
      {"-1", std::nullopt, "\"-1\" is not a port (0 to 65535)"},
      {"", std::nullopt, "Type a port number (0 to 65535)"},
      {"  ", std::nullopt, "Type a port number (0 to 65535)"},
      {longDigits, std::nullopt,
       "\"" + longDigits.substr(0, 40) + "\u2026\" is not a port (0 to 65535)"},
      {longLetters, std::nullopt, "\"" + longLetters.substr(0, 40) + "\u2026\" is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const PortReading reading = ReadPortText(c.text);
    EXPECT_EQ(reading.port, c.port);
    EXPECT_EQ(reading.problem, c.problem);
  }
}

TEST(DestinationText, ReadHostTextDropsBlanksAndIPv6BracketsAndRefusesWhatNoHostIs) {
  const struct {
    const char* text;
    std::optional<std::string> host;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {" localhost\t", "localhost"},
      {"[::1]", "::1"},
      {"[fe80::1]", "fe80::1"},
      {"[]", "[]"},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"127.0.0.1\r\n", "127.0.0.1"},  // pasted from a terminal
      // Numbers that are not a full dotted IPv4 address would reach a stray address.
      {"70000", std::nullopt},
      {"0", std::nullopt},
      {"0x10", std::nullopt},
      {"2147483648", std::nullopt},
      {"0.5", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.256", std::nullopt},
      {"010.0.0.1", std::nullopt},
      {"255.255.255.255", "255.255.255.255"},
      {"0.0.0.0", "0.0.0.0"},
      // Names that start with a digit stay names.
      {"1password.test", "1password.test"},
      {"3com", "3com"},
      {"::1", "::1"},
      // Control characters, as a paste may carry them, are in no host name.
      {"127.0.0.1\a", std::nullopt},
      {"local\x1Bhost", std::nullopt},
      {"a\x7F", std::nullopt},
      {"caf\xC3\xA9.test", "caf\xC3\xA9.test"},  // an international name stays one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const HostReading reading = ReadHostText(c.text);
    EXPECT_EQ(reading.host, c.host);
    EXPECT_EQ(reading.problem.empty(), c.host.has_value());
  }
}

TEST(DestinationText, AHostWithAControlCharacterSaysWhichOne) {
  const HostReading reading = ReadHostText("127.0.0.1\a");
  EXPECT_EQ(reading.problem, "The host contains a control character (code 7); type it without it");
}

}  // namespace
}  // namespace tolvex
