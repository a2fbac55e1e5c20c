// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's timers wake the event loop on whole milliseconds only. A timerfd armed with an absolute
// deadline wakes it within microseconds, and the deadline is the very one that chaining computed.
// steady_clock is CLOCK_MONOTONIC on Linux, so a due time needs no conversion. Timer slack does not
// apply to a timerfd's expiry, so the thread's slack is left alone; a busy-wait before the deadline
// was tried and dropped: it cost up to a sixth of a core at 1 ms without improving the late tail,
// which is the system's wake-up latency.
#include <sys/timerfd.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <ctime>
#include <utility>

#include "timer/fine_wait.h"

namespace tolvex {

namespace {

using namespace std::chrono_literals;

class TimerfdWait final : public FineWait {
 public:
  TimerfdWait(int fd, QObject& context, std::function<void()> onExpiry)
      : fd_(fd),
        notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, &context)),
        onExpiry_(std::move(onExpiry)) {
    QObject::connect(notifier_, &QSocketNotifier::activated, &context, [this] { OnReady(); });
  }
  ~TimerfdWait() override {
    delete notifier_;  // stop watching before the descriptor goes away
    ::close(fd_);
  }
  TimerfdWait(const TimerfdWait&) = delete;
  TimerfdWait& operator=(const TimerfdWait&) = delete;

  bool Arm(std::chrono::nanoseconds due) noexcept override {
    // A zero it_value would disarm; any due time is far past the clock's epoch, but stay safe.
    const std::int64_t ns = due > 0ns ? due.count() : 1;
    itimerspec deadline{};
    deadline.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    deadline.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    // Cannot fail with valid arguments; should it, the caller falls back to Qt's timer.
    if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &deadline, nullptr) != 0)
      return false;
    armed_ = true;
    return true;
  }

  void Disarm() noexcept override {
    if (!armed_)
      return;
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
    armed_ = false;
  }

 private:
  void OnReady() {
    std::uint64_t expirations = 0;
    // Reading clears the readiness. Nothing to read means the timer was re-armed or disarmed after
    // the event loop saw it ready: that expiry no longer stands.
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations)
      return;
    armed_ = false;
    onExpiry_();
  }

  int fd_;
  QSocketNotifier* notifier_;
  std::function<void()> onExpiry_;
  bool armed_ = false;
};

}  // namespace

std::unique_ptr<FineWait> MakeFineWait(QObject& context, std::function<void()> onExpiry) {
  const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0)
    return nullptr;
  return std::make_unique<TimerfdWait>(fd, context, std::move(onExpiry));
}

}  // namespace tolvex
