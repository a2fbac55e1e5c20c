// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace tolvex {

// The platform's wait for one deadline, finer than Qt's timers, which wake on whole milliseconds:
// a timerfd on Linux (fine_wait_linux.cpp), a waitable timer on Windows (fine_wait_win.cpp).
class FineWait {
 public:
  virtual ~FineWait() = default;

  // Waits until due (ns since the epoch of std::chrono::steady_clock), replacing any earlier wait.
  // False when the system refuses: nothing is armed then.
  virtual bool Arm(std::chrono::nanoseconds due) noexcept = 0;
  // Drops the wait, and an expiry whose call has not been made yet.
  virtual void Disarm() noexcept = 0;
};

// This platform's fine wait, or nullptr where the system gives none. onExpiry runs on the event
// loop of context's thread, at most once for each arming that expires; it may still come for an
// arming that a later one replaced, so the caller checks the deadline (Windows). context must
// outlive the wait.
std::unique_ptr<FineWait> MakeFineWait(QObject& context, std::function<void()> onExpiry);

}  // namespace tolvex
