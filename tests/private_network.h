// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A network of the test's own: the test process in a network namespace of its own (entered by
// main before any thread starts), and further namespaces (a router, a far host) held by child
// processes, joined by veth pairs. Nothing reaches the machine's own interfaces. Linux only.

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace tolvex::net {

// Why the test process has no network of its own; empty when it has one.
inline std::string& WhyNoPrivateNetwork() {
  static std::string why = "the test's main did not make a network of its own";
  return why;
}

// Runs command with sh; true when it exits with 0.
inline bool Run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Enters a network namespace of its own: as root, the namespace alone; otherwise inside a user
// namespace of its own as well (which needs the process to have one thread: call it first in main).
inline void EnterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      WhyNoPrivateNetwork() =
          std::string("the kernel refused a network namespace: ") + std::strerror(errno);
      return;
    }
    const auto write = [](const char* path, const std::string& text) {
      const int fd = ::open(path, O_WRONLY);
      if (fd < 0)
        return;
      static_cast<void>(::write(fd, text.data(), text.size()));
      ::close(fd);
    };
    write("/proc/self/setgroups", "deny");
    write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (!Run("ip link set lo up")) {
    WhyNoPrivateNetwork() = "cannot bring up the loopback of the test's network (is ip there?)";
    return;
  }
  WhyNoPrivateNetwork().clear();
}

// A namespace of its own, held by a child process for as long as this lives.
class Peer {
 public:
  Peer() {
    int ready[2];
    if (::pipe(ready) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and _exit.
      ::close(ready[0]);
      const char ok = ::unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
      static_cast<void>(::write(ready[1], &ok, 1));
      ::close(ready[1]);
      // Ends when the test kills it, or by itself after ten minutes at most.
      ::alarm(600);
      for (;;)
        ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    if (pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y')
      made_ = true;
    ::close(ready[0]);
  }
  ~Peer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  [[nodiscard]] bool Made() const { return made_; }
  [[nodiscard]] pid_t Pid() const { return pid_; }
  // Runs command (a shell command line) inside this namespace.
  [[nodiscard]] bool Run(const std::string& command) const {
    return net::Run("nsenter -t " + std::to_string(pid_) + " -n sh -c '" + command + "'");
  }
  // A UDP socket made in this namespace and bound to port on every address: -1 if it cannot be.
  [[nodiscard]] int BoundSocket(std::uint16_t port) const {
    int fd = -1;
    std::thread([&] {
      const std::string path = "/proc/" + std::to_string(pid_) + "/ns/net";
      const int ns = ::open(path.c_str(), O_RDONLY);
      if (ns < 0)
        return;
      // This thread alone moves into the namespace; the socket stays in it.
      if (::setns(ns, CLONE_NEWNET) == 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
          ::close(fd);
          fd = -1;
        }
      }
      ::close(ns);
    }).join();
    return fd;
  }

 private:
  pid_t pid_ = -1;
  bool made_ = false;
};

// A listener in a peer's namespace, counting what arrives and keeping the latest size.
class FarListener {
 public:
  FarListener(const Peer& peer, std::uint16_t port) : fd_(peer.BoundSocket(port)) {}
  ~FarListener() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FarListener(const FarListener&) = delete;
  FarListener& operator=(const FarListener&) = delete;

  [[nodiscard]] bool Bound() const { return fd_ >= 0; }
  // Reads what has arrived; how many so far.
  std::int64_t Count() {
    char buffer[65536];
    for (int i = 0; i < 100000; ++i) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got < 0)
        break;
      ++count_;
      lastSize_ = got;
    }
    return count_;
  }
  [[nodiscard]] ssize_t LastSize() const { return lastSize_; }
  // Waits (bounded, keeping the event loop turning) until more than count have arrived.
  bool WaitForMoreThan(std::int64_t count, int ms) {
    return QTest::qWaitFor([&] { return Count() > count; }, ms);
  }

 private:
  int fd_ = -1;
  std::int64_t count_ = 0;
  ssize_t lastSize_ = 0;
};

}  // namespace tolvex::net
