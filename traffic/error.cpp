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

}  // namespace tolvex
