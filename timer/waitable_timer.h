// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#ifdef _WIN32

#include <chrono>

namespace tolvex {

// A Windows waitable timer that signals its handle once per arming, for the send timer's fine
// deadlines. Windows 10 1803 and later give a high-resolution timer (CREATE_WAITABLE_TIMER_
// HIGH_RESOLUTION), which expires within a fraction of a millisecond without touching the system's
// timer period. Older systems refuse that flag; there a normal waitable timer is used, and the
// system timer period is raised to 1 ms (timeBeginPeriod) while the timer is armed, as a normal one
// otherwise expires on the default 15.6 ms tick.
class WaitableTimer final {
 public:
  enum class Kind {
    HighResolution,
    PeriodRaised,  // a normal waitable timer with a 1 ms system timer period while armed
    None,          // the system gave no timer at all
  };
  // Creates a timer as CreateWaitableTimerExW(nullptr, nullptr, flags, access) does; tests pass one
  // that refuses some flags to reach the fall-back.
  using Create = void* (*)(unsigned long flags, unsigned long access);

  explicit WaitableTimer(Create create = nullptr);
  ~WaitableTimer();
  WaitableTimer(const WaitableTimer&) = delete;
  WaitableTimer& operator=(const WaitableTimer&) = delete;

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The handle to wait on (a HANDLE), or nullptr for Kind::None. The timer is a synchronization
  // timer: a wait that sees it signalled resets it.
  [[nodiscard]] void* Handle() const noexcept { return handle_; }
  // Signals the handle once, wait from now (at once when wait is 0 or less); replaces any earlier
  // arming that has not expired. False when the system refuses (the timer stays disarmed).
  bool Arm(std::chrono::nanoseconds wait) noexcept;
  // From then on, each expiry also calls onExpiry(context) on the thread that armed the timer, as
  // an asynchronous procedure call, the next time that thread waits alertably (Qt's event loop on
  // Windows does, whenever it waits). Re-arming or disarming drops a call not yet made.
  void SetOnExpiry(void (*onExpiry)(void*), void* context) noexcept;
  // No signal from an earlier arming that has not expired yet; gives back the raised period.
  void Disarm() noexcept;
  // Whether this timer holds the system timer period at 1 ms now (Kind::PeriodRaised, armed).
  [[nodiscard]] bool HoldsRaisedPeriod() const noexcept { return periodRaised_; }

 private:
  static void __stdcall Expired(void* self, unsigned long low, unsigned long high);

  void* handle_ = nullptr;
  void (*onExpiry_)(void*) = nullptr;
  void* context_ = nullptr;
  Kind kind_ = Kind::None;
  bool periodRaised_ = false;
};

}  // namespace tolvex

#endif  // _WIN32
