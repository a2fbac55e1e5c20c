// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/udp_endpoint.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <QUdpSocket>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "endpoint/endpoint_setup.h"
#include "endpoint/segment_offload.h"
#include "traffic/error.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tolvex {

namespace {

// Largest UDP payload: 65535 minus the IPv4 header (20) and the UDP header (8); IPv6 carries the
// UDP header in its payload length, so only the 8 bytes go.
constexpr std::size_t kMaxPayloadIPv4 = 65507;
constexpr std::size_t kMaxPayloadIPv6 = 65527;

bool IsAscii(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

bool IsContinuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

// Decodes UTF-8 into out, one byte per character. A code point above U+00FF becomes one '?'; a byte
// that starts no well-formed sequence (overlong, surrogate, beyond U+10FFFF, cut short, stray
// continuation) becomes one '?' and decoding resumes at the next byte.
void ConvertToWire(std::string_view utf8, std::string& out) {
  out.clear();
  out.reserve(utf8.size());  // never more bytes out than in
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Bounds of the second byte: they rule out overlong forms, surrogates and code points past
    // U+10FFFF, as the UTF-8 definition (RFC 3629) does.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0Fu;
      if (lead == 0xE0)
        low = 0xA0;
      if (lead == 0xED)
        high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07u;
      if (lead == 0xF0)
        low = 0x90;
      if (lead == 0xF4)
        high = 0x8F;
    }
    bool wellFormed = length != 0 && i + length <= n;
    if (wellFormed) {
      const auto second = static_cast<unsigned char>(utf8[i + 1]);
      wellFormed = second >= low && second <= high;
      for (std::size_t k = 1; wellFormed && k < length; ++k) {
        const auto byte = static_cast<unsigned char>(utf8[i + k]);
        wellFormed = IsContinuation(byte);
        cp = (cp << 6) | (byte & 0x3Fu);
      }
    }
    if (!wellFormed) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    i += length;
  }
}

std::string PortText(std::int32_t port) {
  return std::to_string(port);
}

void CheckPort(std::int32_t port, const char* what) {
  if (port < 0 || port > 65535) {
    throw Error(errc::InvalidArgument,
                std::string(what) + " " + PortText(port) + " is outside 0 to 65535");
  }
}

struct Failure {
  int number;
  std::string reason;
};

// What a socket call's system error code (errno; WSAGetLastError() on Windows) means, where the
// program has a number of its own for it.
std::optional<Failure> FromSystemCode(int code) {
#ifdef _WIN32
  switch (code) {
    case WSAENETUNREACH:
      return Failure{errc::NetworkUnreachable, "the network is unreachable"};
    case WSAEHOSTUNREACH:
      return Failure{errc::HostUnreachable, "the host is unreachable"};
    case WSAEACCES:
      return Failure{errc::AccessDenied, "permission denied"};
    case WSAEADDRNOTAVAIL:
      return Failure{errc::AddressNotAvailable, "the address is not available"};
    case WSAEAFNOSUPPORT:
      return Failure{errc::AddressFamilyNotSupported, "the address family is not supported"};
    case WSAENOBUFS:
      return Failure{errc::NoBufferSpace, "the system is out of buffer space"};
    case WSAENETDOWN:
      return Failure{errc::NetworkDown, "the network is down"};
    case WSAEADDRINUSE:
      return Failure{errc::AddressInUse, "the address is in use"};
    default:
      return std::nullopt;
  }
#else
  switch (code) {
    case ENETUNREACH:
      return Failure{errc::NetworkUnreachable, "the network is unreachable"};
    case EHOSTUNREACH:
      return Failure{errc::HostUnreachable, "the host is unreachable"};
    case EACCES:
    case EPERM:
      return Failure{errc::AccessDenied, "permission denied"};
    case EADDRNOTAVAIL:
      return Failure{errc::AddressNotAvailable, "the address is not available"};
    case EAFNOSUPPORT:
      return Failure{errc::AddressFamilyNotSupported, "the address family is not supported"};
    case ENOBUFS:
    case ENOMEM:
      return Failure{errc::NoBufferSpace, "the system is out of buffer space"};
    case ENETDOWN:
      return Failure{errc::NetworkDown, "the network is down"};
    default:
      return std::nullopt;
  }
#endif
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

int LastSystemCode() noexcept {
#ifdef _WIN32
  return WSAGetLastError();
#else
  return errno;
#endif
}

// The system's own reason for a failed send, where Qt folds several into one NetworkError.
bool FromSystemError(Failure& failure) {
  if (const auto known = FromSystemCode(LastSystemCode())) {
    failure = *known;
    return true;
  }
  return false;
}

// A failed sendto on the socket's descriptor, told as writeDatagram's failure of the same cause is
// told by ClassifySocketError (the same numbers, and Qt's own wording where Qt words it).
Failure FromSendCode(int code) {
#ifdef _WIN32
  switch (code) {
    case WSAEWOULDBLOCK:
      // A full send buffer: Qt reports a temporary error, and the datagram is not sent.
      return {errc::NetworkDown, "Unable to send a datagram"};
    case WSAEMSGSIZE:
      return {errc::MessageTooLong, "the datagram is too large"};
    case WSAECONNRESET:
      return {errc::NetworkDown, "The remote host closed the connection"};
    default:
      break;
  }
#else
  switch (code) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      // A full send buffer: Qt reports a temporary error, and the datagram is not sent.
      return {errc::NetworkDown, "Unable to send a datagram"};
    case EMSGSIZE:
      return {errc::MessageTooLong, "the datagram is too large"};
    case ECONNRESET:
      return {errc::NetworkDown, "The remote host closed the connection"};
    default:
      break;
  }
#endif
  if (auto known = FromSystemCode(code))
    return *known;
  return {errc::NetworkUnreachable, "Unable to send a message"};
}

// Must run right after the failing socket call, while the system error is still that call's.
Failure ClassifySocketError(const QUdpSocket& socket) {
  Failure failure{};
  switch (socket.error()) {
    case QAbstractSocket::SocketAccessError:
      return {errc::AccessDenied, "permission denied"};
    case QAbstractSocket::AddressInUseError:
      return {errc::AddressInUse, "the address is in use"};
    case QAbstractSocket::SocketAddressNotAvailableError:
      return {errc::AddressNotAvailable, "the address is not available"};
    case QAbstractSocket::NetworkError:
      if (FromSystemError(failure)) {
        return failure;
      }
      return {errc::NetworkUnreachable, socket.errorString().toStdString()};
    case QAbstractSocket::DatagramTooLargeError:
      return {errc::MessageTooLong, "the datagram is too large"};
    case QAbstractSocket::UnsupportedSocketOperationError:
      return {errc::AddressFamilyNotSupported, "the operation is not supported on this system"};
    case QAbstractSocket::SocketResourceError:
      return {errc::NoBufferSpace, "the system is out of socket resources"};
    default:
      return {errc::NetworkDown, socket.errorString().toStdString()};
  }
}

}  // namespace

std::string ToWireBytes(std::string_view utf8) {
  if (IsAscii(utf8)) {
    return std::string(utf8);
  }
  std::string out;
  ConvertToWire(utf8, out);
  return out;
}

SystemHostResolver::SystemHostResolver() : context_(std::make_unique<QObject>()) {}

SystemHostResolver::~SystemHostResolver() {
  // Lookups still under way are of no use to anyone now; Qt drops their answers with them.
  for (const int id : pending_)
    QHostInfo::abortHostLookup(id);
}

void SystemHostResolver::Lookup(const QString& name, Done done) {
  const int id = QHostInfo::lookupHost(name, context_.get(),
                                       [this, done = std::move(done)](const QHostInfo& info) {
                                         pending_.erase(info.lookupId());
                                         done(info.addresses());
                                       });
  pending_.insert(id);
}

namespace {

// What a host text leads to: an address, or the reason there is none.
struct Destination {
  QHostAddress address;
  std::string failure;  // non-empty: no address; this is the message
};

// The answer to prefer: IPv4, as the host box is meant for IPv4 addresses and an IPv4 answer works
// on every socket; a v4-mapped address counts as IPv4.
QHostAddress Preferred(const QList<QHostAddress>& answers) {
  QHostAddress chosen;
  for (const QHostAddress& answer : answers) {
    if (answer.protocol() == QAbstractSocket::IPv4Protocol) {
      chosen = answer;
      break;
    }
    if (chosen.isNull() && answer.protocol() == QAbstractSocket::IPv6Protocol)
      chosen = answer;
  }
  bool hasIPv4 = false;
  const quint32 ipv4 = chosen.toIPv4Address(&hasIPv4);
  if (hasIPv4 && chosen.protocol() == QAbstractSocket::IPv6Protocol)
    chosen.setAddress(ipv4);
  return chosen;
}

Destination FromAnswers(const std::string& host, const QList<QHostAddress>& answers) {
  Destination d{Preferred(answers), {}};
  if (d.address.isNull())
    d.failure = "host " + QuoteText(host) + " not found";
  return d;
}

// Enough for every name a person types in a session; past it the oldest answers are asked again.
constexpr std::size_t kMostCachedNames = 256;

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

struct UdpEndpoint::State {
  QUdpSocket socket;
  std::unique_ptr<HostResolver> resolver;
  std::function<void()> settled;
  // Where remoteHost_ leads, once known.
  bool awaiting = false;
  Destination destination;
  std::size_t maxPayload = 0;
  // Answers per name, failures included, in the order they came.
  std::map<std::string, Destination> answers;
  std::deque<std::string> answerOrder;
  // Bumped on every host change, so an answer for an earlier host is only cached.
  std::uint64_t generation = 0;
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
  void Use(const Destination& d) {
    Forget();
    destination = d;
    maxPayload = d.address.isNull()                                      ? 0
                 : d.address.protocol() == QAbstractSocket::IPv4Protocol ? kMaxPayloadIPv4
                                                                         : kMaxPayloadIPv6;
  }
  void Remember(const std::string& host, const Destination& d) {
    if (answers.size() >= kMostCachedNames) {
      answers.erase(answerOrder.front());
      answerOrder.pop_front();
    }
    if (answers.insert_or_assign(host, d).second)
      answerOrder.push_back(host);
  }
};

UdpEndpoint::UdpEndpoint(std::unique_ptr<HostResolver> resolver)
    : state_(std::make_unique<State>()) {
  state_->resolver = resolver ? std::move(resolver) : std::make_unique<SystemHostResolver>();
  state_->Use(Destination{QHostAddress(QHostAddress::LocalHost), {}});
}

UdpEndpoint::~UdpEndpoint() = default;

void UdpEndpoint::Close() noexcept {
  state_->socket.abort();
  state_->ipv4Only = false;
  state_->Forget();
}

void UdpEndpoint::Bind() {
  Close();
  QUdpSocket& socket = state_->socket;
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
  if (host == remoteHost_)
    return;
  remoteHost_.assign(host);
  const std::uint64_t generation = ++s.generation;
  s.awaiting = false;

  if (remoteHost_.empty()) {
    s.Use(Destination{{}, "no remote host is set"});
    return;
  }
  const QString text = QString::fromStdString(remoteHost_);
  if (QHostAddress literal; literal.setAddress(text)) {
    s.Use(Destination{Preferred({literal}), {}});
    return;
  }
  if (const auto known = s.answers.find(remoteHost_); known != s.answers.end()) {
    s.Use(known->second);
    return;
  }
  s.awaiting = true;
  s.Use(Destination{{}, "the address of " + QuoteText(remoteHost_) + " is still being looked up"});
  // The answer may come at once (a resolver may answer from its own cache): state is set first.
  s.resolver->Lookup(text,
                     [this, generation, host = remoteHost_](const QList<QHostAddress>& found) {
                       State& st = *state_;
                       const Destination d = FromAnswers(host, found);
                       st.Remember(host, d);
                       if (generation != st.generation)
                         return;
                       st.awaiting = false;
                       st.Use(d);
                       if (st.settled)
                         st.settled();
                     });
}

void UdpEndpoint::SetOnAddressSettled(std::function<void()> settled) {
  state_->settled = std::move(settled);
}

bool UdpEndpoint::AwaitingAddress() const {
  return state_->awaiting;
}

void UdpEndpoint::SetRemotePort(std::int32_t port) {
  CheckPort(port, "remote port");
  remotePort_ = port;
  state_->Forget();
}

void UdpEndpoint::SetLocalPort(std::int32_t port) {
  CheckPort(port, "local port");
  localPort_ = port;
}

bool UdpEndpoint::IsBound() const noexcept {
  return state_->socket.state() == QAbstractSocket::BoundState;
}

std::uint16_t UdpEndpoint::BoundPort() const noexcept {
  return IsBound() ? state_->socket.localPort() : 0;
}

std::size_t UdpEndpoint::MaxPayload() {
  const State& s = *state_;
  if (s.destination.address.isNull())
    throw Error(errc::HostNotFound, s.destination.failure);
  return s.maxPayload;
}

void UdpEndpoint::SendData(std::string_view text) {
  State& s = *state_;
  const std::size_t maxPayload = MaxPayload();
  if (!IsBound())
    BindLocalPort(*this, localPort_);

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
  const qintptr descriptor = s.socket.socketDescriptor();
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
    if (result == SOCKET_ERROR && WSAGetLastError() == WSAECONNRESET)
      result = ::sendto(socket, wire.data(), length, kSendFlags, to, s.to.length);
    sent = result;
    if (result == SOCKET_ERROR)
      failure = FromSendCode(WSAGetLastError());
#else
    ssize_t result = 0;
    do {
      result = SendTo(static_cast<int>(descriptor), wire.data(), wire.size(), to, s.to.length);
    } while (result < 0 && errno == EINTR);
    sent = result;
    if (result < 0)
      failure = FromSendCode(errno);
#endif
  } else {
    sent = s.socket.writeDatagram(wire.data(), size, s.destination.address,
                                  static_cast<quint16>(remotePort_));
    if (sent < 0)
      failure = ClassifySocketError(s.socket);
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
  const qintptr descriptor = s.socket.socketDescriptor();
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
  if (!s.offload.Send(static_cast<int>(descriptor), wire, count, to, s.to.length))
    return 0;
  return count;
}

}  // namespace tolvex
