// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/wire_text.h"

namespace tolvex {

namespace {

// Continuation bytes have the form 10xxxxxx.
bool IsContinuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

bool IsAscii(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

void ConvertToWire(std::string_view utf8, std::string& out) {
  out.clear();
  // Each well-formed sequence or malformed byte gives exactly one byte out.
  out.reserve(utf8.size());  // never more bytes out than in
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Bounds of the second byte: they rule out overlong forms, surrogates and code points past
    // U+10FFFF, as the UTF-8 definition (RFC 3629) does.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t cp = 0;
    // Leads from 0x80 to 0xC1 (continuations and overlong two-byte forms) and leads above 0xF4
    // keep length 0, so they become '?'.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0Fu;
      if (lead == 0xE0)
        low = 0xA0;
      if (lead == 0xED)
        high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07u;
      if (lead == 0xF0)
        low = 0x90;
      if (lead == 0xF4)
        high = 0x8F;
    }
    // A sequence cut short by the end of the text is malformed.
    bool wellFormed = length != 0 && i + length <= n;
    if (wellFormed) {
      const auto second = static_cast<unsigned char>(utf8[i + 1]);
      wellFormed = second >= low && second <= high;
      // The second byte must pass both its bounds and the continuation check. Each continuation
      // byte adds six bits to cp.
      for (std::size_t k = 1; wellFormed && k < length; ++k) {
        const auto byte = static_cast<unsigned char>(utf8[i + k]);
        wellFormed = IsContinuation(byte);
        cp = (cp << 6) | (byte & 0x3Fu);
      }
    }
    // Only the lead byte is skipped, so the next byte may still start a valid sequence. For
    // example, C3 41 gives '?' then 'A'.
    if (!wellFormed) {
      out.push_back('?');
      ++i;
      continue;
    }
    // For example, C3 A9 gives cp 0xE9, which is written as the byte E9. E2 82 AC gives 0x20AC,
    // which becomes '?'.
    out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    i += length;
  }
}

std::string ToWireBytes(std::string_view utf8) {
  // ASCII text is returned unchanged, without decoding.
  if (IsAscii(utf8)) {
    return std::string(utf8);
  }
  std::string out;
  ConvertToWire(utf8, out);
  return out;
}

}  // namespace tolvex
