// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "endpoint/held_datagrams.h"

class QSocketNotifier;
class QTimer;

namespace tolvex {

// When to try the datagrams a full link holds again, on the thread's event loop (nothing blocks):
// as soon as the socket can take more (QSocketNotifier::Write, which is FD_WRITE on Windows) after
// a full send buffer, or after a short wait after a full local queue, which signals nothing. A
// full send buffer is tried again after the same short wait as well: the system signals only once
// half the buffer is free, so waiting for that alone would send in bursts of half a buffer with
// long gaps between, where the link takes datagrams evenly, and the average between sends would
// read 0 at any pace. It also keeps the time since the link last took a datagram.
class LinkWatch final {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after a full local queue or a full send buffer the datagrams are tried again.
  static constexpr std::chrono::milliseconds kRetry{1};

  // retry: the socket may take datagrams now. silent: the link has gone another
  // DatagramSender::kSilentLinkSeconds without taking one.
  LinkWatch(std::function<void()> retry, std::function<void()> silent);
  ~LinkWatch();
  Q_DISABLE_COPY_MOVE(LinkWatch)

  // Datagrams wait on the socket with this descriptor, full as said. The silence is counted from
  // the first call after Stop.
  void Watch(qintptr descriptor, FullLink full);
  // The link took a datagram: the silence starts again.
  void Took();
  // Nothing waits any more.
  void Stop();

  // Whole seconds the link has taken nothing while datagrams waited, once that is
  // kSilentLinkSeconds or more; else 0.
  [[nodiscard]] std::int32_t SilentSeconds() const noexcept { return silentSeconds_; }
  // Changes whenever SilentSeconds does.
  [[nodiscard]] std::uint64_t Version() const noexcept { return version_; }

 private:
  void Silent();
  void SetSilentSeconds(std::int32_t seconds);

  std::function<void()> retry_;
  std::function<void()> silent_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QTimer> retryTimer_;
  std::unique_ptr<QTimer> silenceTimer_;
  bool watching_ = false;
  Clock::time_point lastTaken_{};
  std::int32_t silentSeconds_ = 0;
  std::uint64_t version_ = 0;
};

}  // namespace tolvex
