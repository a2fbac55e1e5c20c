// SPDX-License-Identifier: GPL-3.0-or-later
// Systems with neither a timerfd nor a waitable timer: the send timer runs on Qt's timers alone.
#include "timer/fine_wait.h"

namespace tolvex {

std::unique_ptr<FineWait> MakeFineWait(QObject& /*context*/, std::function<void()> /*onExpiry*/) {
  return nullptr;
}

}  // namespace tolvex
