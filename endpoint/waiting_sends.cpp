// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/waiting_sends.h"

#include <algorithm>
#include <utility>

#include "traffic/error.h"

namespace tolvex {

// Past kMost the text is dropped; a kept text is copied into an owned string.
void WaitingSends::Add(std::string_view text) {
  if (texts_.size() < kMost)
    texts_.emplace_back(text);
}

void WaitingSends::SendAll(const std::function<void(std::string_view)>& send,
                           const std::function<void(const Error&)>& failed) {
  // One report per cause, however many clicks were waiting.
  std::vector<int> reported;
  // The list is emptied before sending, so an Add made during send goes into the new list and is
  // not sent this round.
  for (const std::string& text : std::exchange(texts_, {})) {
    try {
      send(text);
    } catch (const Error& e) {
      // An error number already reported once is skipped.
      if (std::find(reported.begin(), reported.end(), e.number()) != reported.end())
        continue;
      reported.push_back(e.number());
      if (failed)
        failed(e);
    }
  }
}

std::size_t WaitingSends::Drop() noexcept {
  return std::exchange(texts_, {}).size();
}

}  // namespace tolvex
