// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/wire_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tolvex {
namespace {

// Each character from U+0000 to U+00FF becomes that one byte, and any other well-formed character
// becomes a single '?'. In every malformed sequence, each byte becomes its own '?'.
TEST(WireText, OneBytePerCharacterAndQuestionMarksForTheRest) {
  struct Case {
    const char* name;
    std::string_view utf8;
    std::string_view wire;
  };
  // The NUL case gives an explicit length of 3 because a string_view built from a bare literal
  // would stop at the NUL.
  const Case cases[] = {
      {"ASCII", "Hello, world 0123", "Hello, world 0123"},
      {"NUL kept", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"e acute", "caf\xC3\xA9", "caf\xE9"},
      {"U+0080 and U+00FF", "\xC2\x80\xC3\xBF", "\x80\xFF"},
      {"euro sign", "\xE2\x82\xAC", "?"},
      {"emoji is one character", "a\xF0\x9F\x98\x80z", "a?z"},
      {"stray continuation byte", "a\x80z", "a?z"},
      {"sequence cut by ASCII", "\xC3\x41", "?A"},
      {"sequence cut at the end", "ok\xE2\x82", "ok??"},
      {"overlong form", "\xC0\xAF", "??"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"byte 0xFF", "\xFF", "?"},
  };
  for (const Case& c : cases) {
    // One loop runs every case, so the trace names the case on each failure.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToWireBytes(c.utf8), c.wire);
  }
}

}  // namespace
}  // namespace tolvex
