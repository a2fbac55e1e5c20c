// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real link for the tests and benchmarks: a veth pair from this process's own network namespace
// to a peer namespace it makes, slowed with tbf where asked, and a receiving socket at the far end.
// Loopback frees a datagram the moment it is sent; a link keeps it charged to the sending socket
// until the link has taken it, so only here does a send meet a full buffer or a full queue.
// Nothing carried here can leave the process's namespaces: they hold no other interface, and an
// unreachable route covers the test subnet, so a send over a link that is down fails instead.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvex::veth {

// Why the process is not in a network namespace of its own; empty once it is.
inline std::string& Refusal() {
  static std::string text = "EnterPrivateNetwork was not called";
  return text;
}

inline bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

// Moves the process into a network namespace of its own, inside a user namespace of its own where
// it lacks the privilege for that alone (as `unshare -rn` does). Call it first in main, while the
// process has one thread: a user namespace takes only a single-threaded process, and threads made
// later share the namespace. Returns Refusal(): empty, or why the system refused.
inline const std::string& EnterPrivateNetwork() {
  std::string& refusal = Refusal();
  if (::unshare(CLONE_NEWNET) == 0) {
    refusal.clear();
    return refusal;
  }
  const int alone = errno;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    refusal = std::string("the kernel refuses this process a network namespace of its own (") +
              std::strerror(alone) + "; with a user namespace: " + std::strerror(errno) + ")";
    return refusal;
  }
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
    refusal = "the kernel gave a user namespace but refused its user and group maps";
    return refusal;
  }
  refusal.clear();
  return refusal;
}

// Runs a program (ip, tc, ...) and waits for it, at most 10 s. Empty on success, otherwise what
// went wrong. The program runs in the network namespace of the calling thread.
inline std::string RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  const QString line = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(1000);
    return (line + QStringLiteral(": did not finish (") + process.errorString() + QLatin1Char(')'))
        .toStdString();
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    return (line + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()).trimmed())
        .toStdString();
  }
  return {};
}

// While it lives, the calling thread is in the network namespace of fd: sockets it makes and
// programs it starts belong there. Other threads are not moved.
class InNamespace {
 public:
  explicit InNamespace(int fd) : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    entered_ = home_ >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
  }
  ~InNamespace() {
    if (entered_)
      ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0)
      ::close(home_);
  }
  InNamespace(const InNamespace&) = delete;
  InNamespace& operator=(const InNamespace&) = delete;
  [[nodiscard]] bool Entered() const { return entered_; }

 private:
  int home_;
  bool entered_ = false;
};

// A UDP socket at the peer's address with a thread reading it: counts the datagrams, keeps their
// sizes in order (up to a limit) and whether each was all 'F' bytes but the one-time messages, and
// the datagrams the socket itself dropped for a full buffer. Made by Link::MakeReceiver.
class PeerReceiver {
 public:
  ~PeerReceiver() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (fd_ >= 0)
      ::close(fd_);
  }
  PeerReceiver(const PeerReceiver&) = delete;
  PeerReceiver& operator=(const PeerReceiver&) = delete;

  [[nodiscard]] std::uint16_t Port() const { return port_; }
  [[nodiscard]] std::int64_t Count() const { return count_.load(); }
  // Datagrams that reached the socket but found its buffer full. Asked of the socket, not taken
  // from the count that comes with each datagram read: that one is stale while the reader lags
  // behind a flood.
  [[nodiscard]] std::int64_t Dropped() const {
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 ||
        length <= SK_MEMINFO_DROPS * sizeof info[0])
      return 0;
    return info[SK_MEMINFO_DROPS];
  }
  // Datagrams whose text was exactly this (counted besides Count).
  [[nodiscard]] std::int64_t Matching() const { return matching_.load(); }
  // Datagrams that were neither all 'F' nor the text Matching looks for.
  [[nodiscard]] std::int64_t Other() const { return other_.load(); }
  // When the latest datagram was read (steady_clock), or the epoch before any.
  [[nodiscard]] std::chrono::steady_clock::time_point LastArrival() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastArrival_.load()));
  }
  [[nodiscard]] std::vector<std::uint16_t> Sizes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }
  // When each datagram was read, in order (up to the same limit), where MakeReceiver was asked to
  // keep the times.
  [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> Arrivals() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
  }
  // Waits until Count reaches count or nothing more has arrived for quietMs: the count then.
  std::int64_t WaitFor(std::int64_t count, int quietMs = 3000) const {
    std::int64_t last = Count();
    auto quietSince = std::chrono::steady_clock::now();
    // Bounded: each round either sees more datagrams (at most count of them) or moves to the end
    // of the quiet time.
    while (last < count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::int64_t now = Count();
      if (now != last) {
        last = now;
        quietSince = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - quietSince >
                 std::chrono::milliseconds(quietMs)) {
        break;
      }
    }
    return last;
  }

 private:
  friend class Link;
  static constexpr std::size_t kKeptSizes = 1 << 20;

  // Binds on address; the socket belongs to the namespace of the calling thread.
  PeerReceiver(const char* address, std::string matching, bool keepSizes, bool keepTimes)
      : matching_text_(std::move(matching)), keepSizes_(keepSizes), keepTimes_(keepTimes) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
      return;
    // As large as the namespace's owner may force, else as the system allows.
    const int buffer = 16 << 20;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    timeval wait{0, 50'000};  // lets the thread see the stop flag
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    if (::inet_pton(AF_INET, address, &addr.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Read(); });
  }

  void Read() {
    std::vector<char> data(65536);
    while (!stop_.load(std::memory_order_relaxed)) {
      iovec part{data.data(), data.size()};
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      const ssize_t got = ::recvmsg(fd_, &message, 0);
      if (got < 0)
        continue;
      const std::string_view text(data.data(), static_cast<std::size_t>(got));
      if (!matching_text_.empty() && text == matching_text_) {
        ++matching_;
      } else {
        if (text.find_first_not_of('F') != std::string_view::npos)
          ++other_;
        if (keepSizes_) {
          const std::lock_guard<std::mutex> lock(mutex_);
          if (sizes_.size() < kKeptSizes)
            sizes_.push_back(static_cast<std::uint16_t>(got));
        }
      }
      const auto now = std::chrono::steady_clock::now();
      if (keepTimes_) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (arrivals_.size() < kKeptSizes)
          arrivals_.push_back(now);
      }
      lastArrival_ = now.time_since_epoch().count();
      ++count_;
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string matching_text_;
  bool keepSizes_;
  bool keepTimes_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> count_{0};
  std::atomic<std::int64_t> matching_{0};
  std::atomic<std::int64_t> other_{0};
  std::atomic<std::chrono::steady_clock::rep> lastArrival_{0};
  mutable std::mutex mutex_;
  std::vector<std::uint16_t> sizes_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

// How the link is made: no qdisc (as fast as the pair goes), or tbf at rateKbit with a queue of
// queueBytes (beyond the burst) before it drops.
struct Shape {
  std::int32_t rateKbit = 0;
  std::int32_t queueBytes = 256 * 1024;
  std::int32_t burstBytes = 16 * 1024;
};

// A veth pair from this process's namespace (kLocal) to a peer namespace of its own (kPeer), both
// up. Made fresh by Make; deleted, with the peer namespace, when destroyed.
class Link {
 public:
  static constexpr const char* kLocal = "10.201.0.1";
  static constexpr const char* kPeer = "10.201.0.2";
  static constexpr const char* kSubnet = "10.201.0.0/24";
  static constexpr const char* kLocalName = "tvlocal";
  static constexpr const char* kPeerName = "tvpeer";
  static constexpr const char* kLocalMac = "02:00:0a:c9:00:01";
  static constexpr const char* kPeerMac = "02:00:0a:c9:00:02";

  // The link, or nothing with why set: the process is not in a namespace of its own
  // (EnterPrivateNetwork), or the system refused a step.
  static std::unique_ptr<Link> Make(const Shape& shape, std::string& why) {
    why = Refusal();
    if (!why.empty())
      return nullptr;
    std::unique_ptr<Link> link(new Link);
    why = link->Build(shape);
    if (!why.empty())
      return nullptr;
    return link;
  }
  ~Link() {
    if (made_)
      RunTool(QStringLiteral("ip"),
              {QStringLiteral("link"), QStringLiteral("del"), QString::fromLatin1(kLocalName)});
    if (peer_ >= 0)
      ::close(peer_);
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // A receiving socket at the peer, on a port of its own; nothing when the system refused.
  // matching: a text counted apart (Matching) instead of kept among the sizes. keepTimes: keep
  // when each datagram was read (Arrivals).
  [[nodiscard]] std::unique_ptr<PeerReceiver> MakeReceiver(std::string matching = {},
                                                           bool keepSizes = true,
                                                           bool keepTimes = false) const {
    const InNamespace at(peer_);
    if (!at.Entered())
      return nullptr;
    std::unique_ptr<PeerReceiver> receiver(
        new PeerReceiver(kPeer, std::move(matching), keepSizes, keepTimes));
    if (receiver->fd_ < 0)
      return nullptr;
    return receiver;
  }

  // Runs ip or tc in the peer namespace (peer true) or here. Empty on success, else why not.
  [[nodiscard]] std::string Tool(const QString& program, const QStringList& arguments,
                                 bool peer = false) const {
    if (!peer)
      return RunTool(program, arguments);
    const InNamespace at(peer_);
    if (!at.Entered())
      return "cannot enter the peer namespace: " + std::string(std::strerror(errno));
    return RunTool(program, arguments);
  }

  // The local end up or down. Down, sends to the peer meet the unreachable route.
  [[nodiscard]] std::string SetUp(bool up) const {
    return Tool(QStringLiteral("ip"),
                {QStringLiteral("link"), QStringLiteral("set"), QString::fromLatin1(kLocalName),
                 up ? QStringLiteral("up") : QStringLiteral("down")});
  }

  // The peer namespace, for InNamespace.
  [[nodiscard]] int PeerNamespace() const { return peer_; }

 private:
  Link() = default;

  std::string Build(const Shape& shape) {
    const QString ip = QStringLiteral("ip");
    const QString local = QString::fromLatin1(kLocalName);
    const QString peer = QString::fromLatin1(kPeerName);
    // The peer namespace: made by this thread, which then goes home; a descriptor keeps it alive.
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0)
      return std::string("cannot open this thread's network namespace: ") + std::strerror(errno);
    if (::unshare(CLONE_NEWNET) != 0) {
      const int refused = errno;
      ::close(home);
      return std::string("the kernel refuses a peer network namespace: ") + std::strerror(refused);
    }
    peer_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const bool back = ::setns(home, CLONE_NEWNET) == 0;
    ::close(home);
    if (!back)
      return std::string("cannot return to this process's namespace: ") + std::strerror(errno);
    if (peer_ < 0)
      return "cannot keep the peer network namespace";
    const QString peerPath = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(peer_);

    // A pair left by a test that did not clean up goes first.
    RunTool(ip, {QStringLiteral("link"), QStringLiteral("del"), local});
    const QStringList here[] = {
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("link"), QStringLiteral("add"), local, QStringLiteral("address"),
         QString::fromLatin1(kLocalMac), QStringLiteral("type"), QStringLiteral("veth"),
         QStringLiteral("peer"), QStringLiteral("name"), peer, QStringLiteral("address"),
         QString::fromLatin1(kPeerMac), QStringLiteral("netns"), peerPath},
    };
    for (const QStringList& arguments : here) {
      if (std::string why = RunTool(ip, arguments); !why.empty())
        return why;
    }
    made_ = true;
    const QString subnet = QString::fromLatin1(kSubnet);
    const QStringList rest[] = {
        {QStringLiteral("addr"), QStringLiteral("add"),
         QString::fromLatin1(kLocal) + QStringLiteral("/24"), QStringLiteral("dev"), local},
        {QStringLiteral("link"), QStringLiteral("set"), local, QStringLiteral("up")},
        // Each end knows the other's hardware address from the start: a run's first burst would
        // otherwise wait on address resolution, whose small queue drops what does not fit
        // without telling the sender.
        {QStringLiteral("neigh"), QStringLiteral("replace"), QString::fromLatin1(kPeer),
         QStringLiteral("lladdr"), QString::fromLatin1(kPeerMac), QStringLiteral("dev"), local,
         QStringLiteral("nud"), QStringLiteral("permanent")},
        // Past the link's own route: a link that is down answers "unreachable" here. It outlives
        // the pair, so a later link finds it in place.
        {QStringLiteral("route"), QStringLiteral("replace"), QStringLiteral("unreachable"), subnet,
         QStringLiteral("metric"), QStringLiteral("4000")},
    };
    for (const QStringList& arguments : rest) {
      if (std::string why = RunTool(ip, arguments); !why.empty())
        return why;
    }
    const QStringList atPeer[] = {
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("addr"), QStringLiteral("add"),
         QString::fromLatin1(kPeer) + QStringLiteral("/24"), QStringLiteral("dev"), peer},
        {QStringLiteral("link"), QStringLiteral("set"), peer, QStringLiteral("up")},
        {QStringLiteral("neigh"), QStringLiteral("replace"), QString::fromLatin1(kLocal),
         QStringLiteral("lladdr"), QString::fromLatin1(kLocalMac), QStringLiteral("dev"), peer,
         QStringLiteral("nud"), QStringLiteral("permanent")},
        {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("unreachable"), subnet,
         QStringLiteral("metric"), QStringLiteral("4000")},
    };
    for (const QStringList& arguments : atPeer) {
      if (std::string why = Tool(ip, arguments, true); !why.empty())
        return why;
    }
    if (shape.rateKbit > 0) {
      // tbf's limit counts what waits beyond the burst; latency would be worked out from it.
      const std::string why =
          RunTool(QStringLiteral("tc"),
                  {QStringLiteral("qdisc"), QStringLiteral("add"), QStringLiteral("dev"), local,
                   QStringLiteral("root"), QStringLiteral("tbf"), QStringLiteral("rate"),
                   QStringLiteral("%1kbit").arg(shape.rateKbit), QStringLiteral("burst"),
                   QString::number(shape.burstBytes), QStringLiteral("limit"),
                   QString::number(shape.queueBytes)});
      if (!why.empty())
        return why;
    }
    return {};
  }

  int peer_ = -1;
  bool made_ = false;
};

}  // namespace tolvex::veth
