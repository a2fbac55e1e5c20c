// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/error.h"

#include "traffic/numbers.h"

namespace tolvex {

std::string FailureText(std::string_view context, const Error& e) {
  std::string text(context);
  text += ' ';
  text += e.what();
  text += " (";
  text += LongToText(e.number());
  text += ')';
  return text;
}

std::string QuoteText(std::string_view text) {
  constexpr std::size_t kMax = 40;
  std::string quoted = "\"";
  if (text.size() <= kMax) {
    quoted.append(text);
  } else {
    // Cut at a character boundary, never inside a UTF-8 sequence.
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    quoted.append(text.substr(0, cut)).append("\xE2\x80\xA6");  // …
  }
  quoted += '"';
  return quoted;
}

}  // namespace tolvex
