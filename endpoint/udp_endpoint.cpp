// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/udp_endpoint.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QUdpSocket>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "endpoint/endpoint_setup.h"
#include "endpoint/segment_offload.h"
#include "endpoint/socket_errors.h"
#include "endpoint/wire_text.h"
#include "traffic/error.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/errqueue.h>
#endif

namespace tolvex {

namespace {

// Largest UDP payload: 65535 minus the IPv4 header (20) and the UDP header (8); IPv6 carries the
// UDP header in its payload length, so only the 8 bytes go.
constexpr std::size_t kMaxPayloadIPv4 = 65507;
constexpr std::size_t kMaxPayloadIPv6 = 65527;

std::string PortText(std::int32_t port) {
  return std::to_string(port);
}

void CheckPort(std::int32_t port, const char* what) {
  if (port < 0 || port > 65535) {
    throw Error(errc::InvalidArgument,
                std::string(what) + " " + PortText(port) + " is outside 0 to 65535");
  }
}

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // as Qt sends: a socket error never raises SIGPIPE
#else
constexpr int kSendFlags = 0;
#endif

#ifndef _WIN32
// One datagram through the system call itself. The C library's sendto is also a thread
// cancellation point, and entering and leaving that state cost more than our whole tick at
// interval 0; nothing here is ever cancelled. errno is set as sendto sets it.
ssize_t SendTo(int descriptor, const char* data, std::size_t size, const sockaddr* to,
               socklen_t length) noexcept {
#ifdef SYS_sendto
  return ::syscall(SYS_sendto, descriptor, data, size, kSendFlags, to, length);
#else
  return ::sendto(descriptor, data, size, kSendFlags, to, length);
#endif
}
#endif

// A destination as the system's sendto takes it.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// address:port in the socket's family, as Qt builds it for writeDatagram: an AF_INET6 socket (the
// dual-stack one) takes IPv4 destinations v4-mapped, and a scope such as "eth0" or "2" becomes the
// interface index.
SocketAddress ToSocketAddress(const QHostAddress& address, quint16 port, bool ipv4Socket) {
  SocketAddress to;
  if (ipv4Socket) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(address.toIPv4Address());
    std::memcpy(&to.storage, &v4, sizeof v4);
    to.length = sizeof v4;
    return to;
  }
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  const Q_IPV6ADDR bytes = address.toIPv6Address();  // IPv4: the v4-mapped form
  static_assert(sizeof bytes == sizeof v6.sin6_addr);
  std::memcpy(&v6.sin6_addr, &bytes, sizeof bytes);
  if (const QString scope = address.scopeId(); !scope.isEmpty()) {
    bool numeric = false;
    const uint index = scope.toUInt(&numeric);
    v6.sin6_scope_id = numeric ? index : QNetworkInterface::interfaceIndexFromName(scope);
  }
  std::memcpy(&to.storage, &v6, sizeof v6);
  to.length = sizeof v6;
  return to;
}

}  // namespace

#ifdef __linux__
// Reads the socket's error queue, where the system keeps the ICMP reports for earlier datagrams
// (IP_RECVERR), and counts the "port unreachable" ones for datagrams sent to port (a report for an
// earlier destination says nothing of this one). Up to 64 reports a call; bounded, so a queue is
// never read for long. Reading the queue also clears the error that the next send would otherwise
// fail with.
int TakePortUnreachableReports(int descriptor, std::uint16_t port) noexcept {
  constexpr unsigned kPerCall = 64;
  struct Slot {
    alignas(cmsghdr) char control[128];
    char data[1];
    sockaddr_storage sentTo;
    iovec part;
  };
  std::array<Slot, kPerCall> slots;
  std::array<mmsghdr, kPerCall> messages{};
  int count = 0;
  for (int call = 0; call < 4; ++call) {
    for (unsigned i = 0; i < kPerCall; ++i) {
      Slot& slot = slots[i];
      slot.part = {slot.data, sizeof slot.data};
      msghdr& message = messages[i].msg_hdr;
      message = msghdr{};
      message.msg_name = &slot.sentTo;
      message.msg_namelen = sizeof slot.sentTo;
      message.msg_iov = &slot.part;
      message.msg_iovlen = 1;
      message.msg_control = slot.control;
      message.msg_controllen = sizeof slot.control;
    }
    const int got =
        ::recvmmsg(descriptor, messages.data(), kPerCall, MSG_ERRQUEUE | MSG_DONTWAIT, nullptr);
    if (got <= 0)
      break;
    for (int i = 0; i < got; ++i) {
      msghdr& message = messages[static_cast<std::size_t>(i)].msg_hdr;
      // Both families keep the port at the same place.
      static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
      in_port_t sentToPort = 0;
      std::memcpy(&sentToPort,
                  reinterpret_cast<const char*>(message.msg_name) + offsetof(sockaddr_in, sin_port),
                  sizeof sentToPort);
      if (ntohs(sentToPort) != port)
        continue;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        const bool v4 = c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR;
        const bool v6 = c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR;
        if (!v4 && !v6)
          continue;
        sock_extended_err report{};
        std::memcpy(&report, CMSG_DATA(c), sizeof report);
        const bool unreachable =
            (report.ee_origin == SO_EE_ORIGIN_ICMP && report.ee_type == 3 && report.ee_code == 3) ||
            (report.ee_origin == SO_EE_ORIGIN_ICMP6 && report.ee_type == 1 && report.ee_code == 4);
        if (unreachable)
          ++count;
      }
    }
    if (static_cast<unsigned>(got) < kPerCall)
      break;
  }
  return count;
}
#endif

// The destination's "port unreachable" reports over the last ten seconds, in one-second buckets.
class UnreachableReports {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kSeconds = 10;

  void Add(int count, Clock::time_point now) {
    if (count <= 0)
      return;
    Advance(now);
    buckets_[static_cast<std::size_t>(second_ % kSeconds)] += count;
    total_ += count;
    // The tooltip follows at most once a second, and at once when reports begin.
    if (total_ == count || now - shownAt_ >= std::chrono::seconds(1)) {
      shownAt_ = now;
      ++version_;
    }
  }
  // Called on a send while reports are counted: the count falls as the seconds pass.
  void Expire(Clock::time_point now) {
    const std::int64_t before = total_;
    Advance(now);
    if (total_ != before && (total_ == 0 || now - shownAt_ >= std::chrono::seconds(1))) {
      shownAt_ = now;
      ++version_;
    }
  }
  void Clear() {
    if (total_ != 0)
      ++version_;
    buckets_.fill(0);
    total_ = 0;
  }
  [[nodiscard]] std::int64_t Total() const noexcept { return total_; }
  [[nodiscard]] std::uint64_t Version() const noexcept { return version_; }

 private:
  void Advance(Clock::time_point now) {
    const std::int64_t second =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (total_ == 0) {
      second_ = second;
      return;
    }
    for (std::int64_t s = second_ + 1; s <= second && s <= second_ + kSeconds; ++s) {
      auto& bucket = buckets_[static_cast<std::size_t>(s % kSeconds)];
      total_ -= bucket;
      bucket = 0;
    }
    second_ = std::max(second_, second);
  }

  std::array<std::int64_t, kSeconds> buckets_{};
  std::int64_t second_ = 0;
  std::int64_t total_ = 0;
  std::uint64_t version_ = 0;
  Clock::time_point shownAt_{};
};

// Clicks on Send while a name is looked up are kept, up to this many, and sent once it is known.
constexpr std::size_t kMostWaitingSends = 1000;

struct UdpEndpoint::State {
  // Made anew by every Bind, so no error of an earlier socket is taken for a new one's.
  std::unique_ptr<QUdpSocket> socket = std::make_unique<QUdpSocket>();
  std::unique_ptr<HostResolver> resolver;
  std::function<void()> changed;
  std::function<void(const Error&)> sendFailed;
  std::function<void(const std::string&)> notice;
  std::function<void()> rebound;
  // Where remoteHost_ leads, once known.
  bool awaiting = false;
  Destination destination;
  std::size_t maxPayload = 0;
  HostAnswers answers;
  // Bumped on every host change, so an answer for an earlier host is only kept.
  std::uint64_t generation = 0;
  // One-time messages clicked while the address was looked up.
  std::vector<std::string> waiting;
  UnreachableReports reports;
  // The destination reported on an earlier datagram: each report would refuse the send after it,
  // so sends take the reports first, until the queue is found empty.
  bool expectReports = false;
  // The socket could only be opened for IPv4.
  bool ipv4Only = false;
  // Bind opens IPv4 alone, as where the system has no IPv6.
  bool openIPv4Only = false;
  // Reused for payloads that are not plain ASCII, so the hot path does not allocate once grown.
  std::string wire;
  // The destination as sendto takes it, built at the first send after a change of the address, the
  // port or the binding (which decides the socket's family).
  SocketAddress to;
  bool toReady = false;
  // What the offloaded sends learnt about this destination through this socket.
  SegmentOffload offload;

  // The destination as sendto takes it, and what the offload learnt, must be worked out anew.
  void Forget() noexcept {
    toReady = false;
    offload.Forget();
  }
  const sockaddr* SendToAddress(std::int32_t port) {
    if (!toReady) {
      to = ToSocketAddress(destination.address, static_cast<quint16>(port), ipv4Only);
      toReady = true;
    }
    return reinterpret_cast<const sockaddr*>(&to.storage);
  }
#ifdef __linux__
  // Counts the reports waiting for the current destination. Before a send while reports come in,
  // and after a send they refused.
  void TakeReports(int descriptor, std::int32_t port) {
    const int taken = TakePortUnreachableReports(descriptor, static_cast<std::uint16_t>(port));
    expectReports = taken > 0;
    reports.Add(taken, UnreachableReports::Clock::now());
  }
#endif
  void Use(const Destination& d) {
    Forget();
    reports.Clear();
    destination = d;
    maxPayload = d.address.isNull()                                      ? 0
                 : d.address.protocol() == QAbstractSocket::IPv4Protocol ? kMaxPayloadIPv4
                                                                         : kMaxPayloadIPv6;
  }
};

UdpEndpoint::UdpEndpoint(std::unique_ptr<HostResolver> resolver)
    : state_(std::make_unique<State>()) {
  state_->resolver = resolver ? std::move(resolver) : std::make_unique<SystemHostResolver>();
  state_->Use(Destination{QHostAddress(QHostAddress::LocalHost), 0, {}});
}

UdpEndpoint::~UdpEndpoint() = default;

void UdpEndpoint::Close() noexcept {
  state_->socket->abort();
  state_->ipv4Only = false;
  state_->Forget();
}

void UdpEndpoint::Bind() {
  Close();
  state_->socket = std::make_unique<QUdpSocket>();
  QUdpSocket& socket = *state_->socket;
  const auto port = static_cast<quint16>(localPort_);
  // Any is dual-stack, so one socket reaches IPv4 and IPv6 hosts. DontShareAddress keeps another
  // socket from sharing the port (SO_REUSEADDR would let two bind it), so a taken port is reported.
  bool bound = !state_->openIPv4Only &&
               socket.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress);
  if (state_->openIPv4Only || (!bound && socket.error() != QAbstractSocket::AddressInUseError &&
                               socket.error() != QAbstractSocket::SocketAccessError)) {
    // No IPv6 on this system, or IPv4 alone asked for: IPv4 still serves the usual targets.
    socket.abort();
    bound = socket.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress);
    state_->ipv4Only = bound;
  }
  if (bound) {
#ifdef __linux__
    // The destination's ICMP reports go to the error queue, where sends pick them up to count them
    // (TakePortUnreachableReports); without this they are dropped unseen.
    const int on = 1;
    const auto descriptor = static_cast<int>(socket.socketDescriptor());
    ::setsockopt(descriptor, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    if (!state_->ipv4Only)
      ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
#endif
    return;
  }

  const Failure failure = ClassifySocketError(socket);
  socket.abort();
  if (failure.number == errc::AddressInUse) {
    throw Error(errc::AddressInUse, "local port " + PortText(localPort_) + " is in use");
  }
  throw Error(failure.number,
              "cannot open local port " + PortText(localPort_) + ": " + failure.reason);
}

void UdpEndpoint::OpenIPv4Only(bool on) {
  state_->openIPv4Only = on;
}

void UdpEndpoint::SetRemoteHost(std::string_view host) {
  State& s = *state_;
  if (host == remoteHost_) {
    RetryFailedLookup();
    return;
  }
  const std::string before = remoteHost_;
  remoteHost_.assign(host);
  ++s.generation;
  s.awaiting = false;
  DropWaiting("the remote host changed from " + QuoteText(before) + " to " +
              QuoteText(remoteHost_));

  if (remoteHost_.empty()) {
    s.Use(Destination{{}, errc::HostNotFound, "no remote host is set"});
  } else if (QHostAddress literal; literal.setAddress(QString::fromStdString(remoteHost_))) {
    s.Use(Destination{Preferred({literal}), 0, {}});
  } else if (const Destination* known = s.answers.Find(remoteHost_, HostAnswers::Clock::now())) {
    s.Use(*known);
  } else {
    LookUp();
  }
  Changed();
}

void UdpEndpoint::LookUp() {
  State& s = *state_;
  const std::uint64_t generation = s.generation;
  s.awaiting = true;
  s.Use(Destination{{},
                    errc::HostNotFound,
                    "the address of " + QuoteText(remoteHost_) + " is still being looked up"});
  // The answer may come at once (a resolver may answer from its own cache): state is set first.
  s.resolver->Lookup(QString::fromStdString(remoteHost_),
                     [this, generation, host = remoteHost_](const LookupAnswer& answer) {
                       State& st = *state_;
                       const Destination d = FromAnswer(host, answer);
                       st.answers.Remember(host, d, HostAnswers::Clock::now());
                       if (generation != st.generation)
                         return;
                       st.awaiting = false;
                       st.Use(d);
                       SendWaiting();
                       Changed();
                     });
}

void UdpEndpoint::RetryFailedLookup() {
  State& s = *state_;
  if (s.awaiting || remoteHost_.empty() || !s.destination.address.isNull())
    return;
  if (s.answers.Find(remoteHost_, HostAnswers::Clock::now()) != nullptr)
    return;  // the failure is still kept
  ++s.generation;
  LookUp();
  Changed();
}

void UdpEndpoint::SendOnce(std::string_view text) {
  State& s = *state_;
  RetryFailedLookup();
  if (s.awaiting) {
    if (s.waiting.size() < kMostWaitingSends)
      s.waiting.emplace_back(text);
    return;
  }
  try {
    SendData(text);
  } catch (const Error& e) {
    if (s.sendFailed)
      s.sendFailed(e);
  }
}

void UdpEndpoint::SendWaiting() {
  State& s = *state_;
  // One report per cause, however many clicks were waiting.
  std::vector<int> reported;
  for (const std::string& text : std::exchange(s.waiting, {})) {
    try {
      SendData(text);
    } catch (const Error& e) {
      if (std::find(reported.begin(), reported.end(), e.number()) != reported.end())
        continue;
      reported.push_back(e.number());
      if (s.sendFailed)
        s.sendFailed(e);
    }
  }
}

void UdpEndpoint::DropWaiting(const std::string& why) {
  State& s = *state_;
  if (s.waiting.empty())
    return;
  const std::size_t count = std::exchange(s.waiting, {}).size();
  if (s.notice) {
    s.notice(std::to_string(count) +
             (count == 1 ? " one-time message was" : " one-time messages were") +
             " not sent: " + why + " before its address was known.");
  }
}

void UdpEndpoint::Changed() {
  if (state_->changed)
    state_->changed();
}

void UdpEndpoint::SetOnDestinationChanged(std::function<void()> changed) {
  state_->changed = std::move(changed);
}

void UdpEndpoint::SetOnSendFailed(std::function<void(const Error&)> report) {
  state_->sendFailed = std::move(report);
}

void UdpEndpoint::SetOnNotice(std::function<void(const std::string&)> notice) {
  state_->notice = std::move(notice);
}

void UdpEndpoint::SetOnRebound(std::function<void()> rebound) {
  state_->rebound = std::move(rebound);
}

void UdpEndpoint::SetFailureKept(std::chrono::milliseconds kept) {
  state_->answers.SetFailureKept(kept);
}

bool UdpEndpoint::AwaitingAddress() const {
  return state_->awaiting;
}

std::uint64_t UdpEndpoint::RemarkVersion() const {
  return state_->reports.Version();
}

std::string UdpEndpoint::Remark() const {
  const std::int64_t total = state_->reports.Total();
  if (total == 0)
    return {};
  return QuoteText(remoteHost_) + " reports nothing listening on port " + PortText(remotePort_) +
         ", " + std::to_string(total) + (total == 1 ? " time" : " times") + " in the last " +
         std::to_string(UnreachableReports::kSeconds) + " s";
}

void UdpEndpoint::SetRemotePort(std::int32_t port) {
  CheckPort(port, "remote port");
  if (port == remotePort_)
    return;
  DropWaiting("the remote port changed from " + PortText(remotePort_) + " to " + PortText(port));
  remotePort_ = port;
  state_->Forget();
  state_->reports.Clear();
  Changed();
}

void UdpEndpoint::SetLocalPort(std::int32_t port) {
  CheckPort(port, "local port");
  localPort_ = port;
}

bool UdpEndpoint::IsBound() const noexcept {
  return state_->socket->state() == QAbstractSocket::BoundState;
}

std::uint16_t UdpEndpoint::BoundPort() const noexcept {
  return IsBound() ? state_->socket->localPort() : 0;
}

std::size_t UdpEndpoint::MaxPayload() {
  const State& s = *state_;
  if (s.destination.address.isNull())
    throw Error(s.destination.number, s.destination.failure);
  return s.maxPayload;
}

void UdpEndpoint::SendData(std::string_view text) {
  State& s = *state_;
  const std::size_t maxPayload = MaxPayload();
  if (!IsBound()) {
    const LocalBinding binding = BindLocalPort(*this, localPort_);
    if (!binding.notice.empty() && s.notice)
      s.notice(binding.notice);
    if (s.rebound)
      s.rebound();
  }

  std::string_view wire = text;
  if (!IsAscii(text)) {
    ConvertToWire(text, s.wire);
    wire = s.wire;
  }
  if (wire.size() > maxPayload) {
    throw Error(errc::MessageTooLong, "a datagram of " + std::to_string(wire.size()) +
                                          " bytes is longer than the limit of " +
                                          std::to_string(maxPayload) + " bytes");
  }
  if (remotePort_ == 0) {
    // The systems differ here (Linux says EINVAL); Windows Sockets reports 10049.
    throw Error(errc::AddressNotAvailable, "cannot send to " + QuoteText(remoteHost_) +
                                               " port 0: no datagram can be sent to port 0");
  }
  if (s.ipv4Only && s.destination.address.protocol() == QAbstractSocket::IPv6Protocol) {
    throw Error(errc::AddressFamilyNotSupported, "cannot send to " + QuoteText(remoteHost_) +
                                                     ": IPv6 is not available on this system");
  }

  const auto size = static_cast<qint64>(wire.size());
  const qintptr descriptor = s.socket->socketDescriptor();
  qint64 sent = -1;
  Failure failure{};
  if (descriptor != -1) {
    // The system call itself: writeDatagram would build a QHostAddress, a packet header and a
    // sendmsg control block, and emit bytesWritten, for every datagram.
    const auto* to = s.SendToAddress(remotePort_);
#ifdef _WIN32
    const auto socket = static_cast<SOCKET>(descriptor);
    const int length = static_cast<int>(wire.size());
    int result = ::sendto(socket, wire.data(), length, kSendFlags, to, s.to.length);
    // Windows reports an ICMP "port unreachable" for an earlier datagram on the next send, which
    // then sends nothing: not this datagram's failure, so it goes out on a second try.
    if (result == SOCKET_ERROR && WSAGetLastError() == WSAECONNRESET) {
      s.reports.Add(1, UnreachableReports::Clock::now());
      result = ::sendto(socket, wire.data(), length, kSendFlags, to, s.to.length);
    }
    sent = result;
    if (result == SOCKET_ERROR)
      failure = FromSendCode(WSAGetLastError());
#else
    const int fd = static_cast<int>(descriptor);
#ifdef __linux__
    if (s.expectReports)
      s.TakeReports(fd, remotePort_);
#endif
    ssize_t result = 0;
    bool reported = false;
    do {
      result = SendTo(fd, wire.data(), wire.size(), to, s.to.length);
#ifdef __linux__
      // A report for an earlier datagram fails the next send once, which then sends nothing: not
      // this datagram's failure. Count the reports and send again.
      if (result < 0 && errno == ECONNREFUSED && !reported) {
        reported = true;
        s.TakeReports(fd, remotePort_);
        s.expectReports = true;
        result = -1;
        errno = EINTR;
      }
#endif
    } while (result < 0 && errno == EINTR);
    if (result >= 0 && s.reports.Total() != 0)
      s.reports.Expire(UnreachableReports::Clock::now());
    sent = result;
    if (result < 0)
      failure = FromSendCode(errno);
#endif
  } else {
    sent = s.socket->writeDatagram(wire.data(), size, s.destination.address,
                                   static_cast<quint16>(remotePort_));
    if (sent < 0)
      failure = ClassifySocketError(*s.socket);
  }
  if (sent == size) {
    return;
  }
  if (sent < 0) {
    throw Error(failure.number, "cannot send to " + QuoteText(remoteHost_) + " port " +
                                    PortText(remotePort_) + ": " + failure.reason);
  }
  throw Error(errc::NetworkDown, "only " + std::to_string(sent) + " of " + std::to_string(size) +
                                     " bytes were sent to " + QuoteText(remoteHost_) + " port " +
                                     PortText(remotePort_));
}

std::int32_t UdpEndpoint::SendBatch(std::string_view text, std::int32_t most) {
  State& s = *state_;
  const qintptr descriptor = s.socket->socketDescriptor();
  // Whatever SendData would refuse, bind first or say about this send goes the single way, which
  // tells it exactly as it does for any datagram.
  if (most < 2 || descriptor == -1 || s.destination.address.isNull() || remotePort_ == 0)
    return 0;
  const bool ipv6 = s.destination.address.protocol() == QAbstractSocket::IPv6Protocol;
  if (ipv6 && s.ipv4Only)
    return 0;
  std::string_view wire = text;
  if (!IsAscii(text)) {
    ConvertToWire(text, s.wire);
    wire = s.wire;
  }
  const std::int32_t count = s.offload.Segments(
      wire.size(), most, s.maxPayload,
      ipv6 ? SegmentOffload::kLargestSegmentIPv6 : SegmentOffload::kLargestSegmentIPv4);
  if (count == 0)
    return 0;
  const sockaddr* to = s.SendToAddress(remotePort_);
  const int fd = static_cast<int>(descriptor);
#ifdef __linux__
  if (s.expectReports)
    s.TakeReports(fd, remotePort_);
#endif
  bool sent = s.offload.Send(fd, wire, count, to, s.to.length);
#ifdef __linux__
  // As in SendData: a report for an earlier datagram refuses this send once. Count it and try
  // again, or the report would be used up here and the single send after it would never see it.
  if (!sent && errno == ECONNREFUSED) {
    s.TakeReports(fd, remotePort_);
    s.expectReports = true;
    sent = s.offload.Send(fd, wire, count, to, s.to.length);
  }
  if (sent && s.reports.Total() != 0)
    s.reports.Expire(UnreachableReports::Clock::now());
#endif
  return sent ? count : 0;
}

}  // namespace tolvex
