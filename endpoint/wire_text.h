// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// The payload's wire form: one byte per character.
namespace tolvex {

// One byte per character: UTF-8 text to Latin-1, each code point above U+00FF (and each malformed
// byte) becomes '?'.
std::string ToWireBytes(std::string_view utf8);

// True when text needs no conversion.
bool IsAscii(std::string_view text) noexcept;

// Decodes UTF-8 into out, one byte per character. A code point above U+00FF becomes one '?'; a byte
// that starts no well-formed sequence (overlong, surrogate, beyond U+10FFFF, cut short, stray
// continuation) becomes one '?' and decoding resumes at the next byte.
void ConvertToWire(std::string_view utf8, std::string& out);

}  // namespace tolvex
