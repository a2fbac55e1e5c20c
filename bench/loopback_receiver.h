// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The far end of the send benchmarks: a thread reading a UDP socket on 127.0.0.1 with a large
// buffer, keeping the kernel's receive time of each datagram, counting what the socket dropped and
// what the thread itself cost, so a sender's figures can be told apart from the receiver's.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"

namespace tolvex::bench {

class Receiver {
 public:
  Receiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
      throw std::runtime_error("socket");
    // Kernel receive timestamps take the receiver thread's own wake-up latency out of the figures.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    // Past rmem_max only with the privilege to force it; otherwise the capped size still serves.
    const int buffer = 8 << 20;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    timeval wait{0, 50'000};  // lets the thread notice the stop flag
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      throw std::runtime_error("bind");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Receiver() {
    Stop();
    ::close(fd_);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  [[nodiscard]] std::uint16_t Port() const { return port_; }

  // keepTimes false only counts (interval 0 sends far more than is worth storing).
  void Start(bool keepTimes) {
    Stop();
    Reset();
    stop_ = false;
    thread_ = std::thread([this, keepTimes] { Run(keepTimes); });
  }
  // Counts without reading until Stop: the buffer fills and the socket drops the rest, so a sender
  // pays neither for waking a reader nor for a reader's share of the cores, as with a remote host.
  void Hold() {
    Stop();
    Reset();
    held_ = true;
  }
  void Stop() {
    if (held_) {
      held_ = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      char data[64];
      while (::recv(fd_, data, sizeof data, MSG_DONTWAIT) >= 0)
        ++count_;
      return;
    }
    if (!thread_.joinable())
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the last datagrams land
    stop_ = true;
    thread_.join();
  }
  // Kernel receive times (CLOCK_REALTIME ns, or steady_clock ns where the kernel gave none); the
  // figures only ever use their differences.
  [[nodiscard]] const std::vector<std::int64_t>& Arrivals() const { return arrivals_; }
  [[nodiscard]] std::int64_t Count() const { return count_; }  // read only after Stop
  // Datagrams that reached the socket but found its buffer full, since Start or Hold: with Count,
  // what was sent to it. -1 where the system does not say.
  [[nodiscard]] std::int64_t Drops() const {
    const std::int64_t now = SocketDrops();
    return now < 0 || dropsAtStart_ < 0 ? -1 : now - dropsAtStart_;
  }
  // CPU the receiving thread used between Start and Stop, seconds (none after Hold).
  [[nodiscard]] double CpuSeconds() const { return cpuSeconds_; }

 private:
  static double ThreadCpuSeconds() { return CpuNow().thread; }

  // The drops column of this socket's line in /proc/net/udp.
  [[nodiscard]] std::int64_t SocketDrops() const {
    std::ifstream table("/proc/net/udp");
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port_));
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot;
      std::string address;
      fields >> slot >> address;
      if (address != local)
        continue;
      std::string field;
      std::string last;
      while (fields >> field)
        last = field;
      try {
        return std::stoll(last);
      } catch (const std::exception&) {
        return -1;
      }
    }
    return -1;
  }

  void Reset() {
    arrivals_.clear();
    count_ = 0;
    cpuSeconds_ = 0;
    dropsAtStart_ = SocketDrops();
  }

  void Run(bool keepTimes) {
    const double cpu0 = ThreadCpuSeconds();
    char data[64];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    while (!stop_.load(std::memory_order_relaxed)) {
      iovec iov{data, sizeof data};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      if (::recvmsg(fd_, &msg, 0) < 0)
        continue;
      ++count_;
      if (!keepTimes)
        continue;
      std::int64_t ns = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts{};
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          ns = std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
        }
      }
      if (ns == 0) {
        ns = std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
      }
      arrivals_.push_back(ns);
    }
    cpuSeconds_ = ThreadCpuSeconds() - cpu0;
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool held_ = false;
  std::vector<std::int64_t> arrivals_;
  std::int64_t count_ = 0;  // read only after join
  std::int64_t dropsAtStart_ = -1;
  double cpuSeconds_ = 0;  // written by the thread, read after join
};

}  // namespace tolvex::bench
