// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "timer/waitable_timer.h"
// After windows.h, which it needs.
#include <timeapi.h>

#include <cstdint>

// Older MinGW-w64 headers lack it (Windows 10 1803 and later).
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace tolvex {

namespace {

void* CreateForReal(unsigned long flags, unsigned long access) {
  return ::CreateWaitableTimerExW(nullptr, nullptr, flags, access);
}

// Only what arming and waiting need.
constexpr unsigned long kAccess = TIMER_MODIFY_STATE | SYNCHRONIZE;

}  // namespace

WaitableTimer::WaitableTimer(Create create) {
  if (create == nullptr)
    create = &CreateForReal;
  handle_ = create(CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, kAccess);
  if (handle_ != nullptr) {
    kind_ = Kind::HighResolution;
    return;
  }
  // Refused (ERROR_INVALID_PARAMETER before Windows 10 1803): a normal timer with a finer period.
  handle_ = create(0, kAccess);
  if (handle_ != nullptr)
    kind_ = Kind::PeriodRaised;
}

WaitableTimer::~WaitableTimer() {
  Disarm();
  if (handle_ != nullptr)
    ::CloseHandle(handle_);
}

bool WaitableTimer::Arm(std::chrono::nanoseconds wait) noexcept {
  if (handle_ == nullptr)
    return false;
  if (kind_ == Kind::PeriodRaised && !periodRaised_)
    periodRaised_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
  // Negative: relative to now, in 100 ns units, rounded up so it never expires before the deadline
  // the caller worked out. A relative time keeps clear of changes to the wall clock.
  const std::int64_t units = wait.count() > 0 ? (wait.count() + 99) / 100 : 1;
  LARGE_INTEGER due{};
  due.QuadPart = -units;
  return ::SetWaitableTimer(handle_, &due, 0,
                            onExpiry_ != nullptr ? &WaitableTimer::Expired : nullptr, this,
                            FALSE) != 0;
}

void WaitableTimer::SetOnExpiry(void (*onExpiry)(void*), void* context) noexcept {
  onExpiry_ = onExpiry;
  context_ = context;
}

void __stdcall WaitableTimer::Expired(void* self, unsigned long /*low*/, unsigned long /*high*/) {
  const auto* timer = static_cast<const WaitableTimer*>(self);
  if (timer->onExpiry_ != nullptr)
    timer->onExpiry_(timer->context_);
}

void WaitableTimer::Disarm() noexcept {
  if (handle_ != nullptr)
    ::CancelWaitableTimer(handle_);
  if (periodRaised_) {
    ::timeEndPeriod(1);
    periodRaised_ = false;
  }
}

}  // namespace tolvex
