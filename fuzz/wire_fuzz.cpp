// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the payload's wire form, UTF-8 text to one byte per character, malformed input included:
// checked against a reading that finds each well-formed character by encoding its code point anew
// and comparing the bytes, instead of by the ranges the conversion tests.

#include <cstdint>
#include <string>
#include <string_view>

#include "endpoint/wire_text.h"
#include "fuzz/fuzz_check.h"

namespace tolvex::fuzz {
namespace {

// The UTF-8 bytes of a code point, or nothing for a surrogate or one beyond U+10FFFF.
std::string Encode(char32_t cp) {
  std::string out;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
    return out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// At each place: the shortest run of bytes that is the one encoding of its code point is a
// character (one byte: itself up to U+00FF, '?' beyond); anything else is one '?' for one byte.
std::string Reference(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    bool found = false;
    for (std::size_t length = 1; length <= 4 && i + length <= in.size() && !found; ++length) {
      const auto lead = static_cast<unsigned char>(in[i]);
      // The code point the payload bits would spell for this length, checked by encoding it.
      char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      if (Encode(cp) == in.substr(i, length)) {
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += length;
        found = true;
      }
    }
    if (!found) {
      out += '?';
      ++i;
    }
  }
  return out;
}

}  // namespace
}  // namespace tolvex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvex;
  const std::string_view text = fuzz::TakeInput(data, size);
  const std::string wire = ToWireBytes(text);
  FUZZ_CHECK(wire.size() <= text.size());
  FUZZ_CHECK(wire == fuzz::Reference(text));
  // The kept-buffer form gives the same bytes, whatever the buffer held.
  std::string kept = "left over from an earlier payload";
  ConvertToWire(text, kept);
  FUZZ_CHECK(kept == wire);
  return 0;
}
