// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/udp_endpoint.h"

#include <QHostAddress>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "endpoint/datagram_socket.h"
#include "endpoint/held_datagrams.h"
#include "endpoint/link_watch.h"
#include "endpoint/ports.h"
#include "endpoint/segment_offload.h"
#include "endpoint/wire_text.h"
#include "traffic/error.h"

namespace tolvex {

namespace {

std::string PortText(std::int32_t port) {
  return std::to_string(port);
}

void CheckPort(std::int32_t port, const char* what) {
  if (!IsPort(port)) {
    throw Error(errc::InvalidArgument,
                std::string(what) + " " + PortText(port) + " is outside " + PortRange());
  }
}

}  // namespace

struct UdpEndpoint::State {
  DatagramSocket socket;
  std::unique_ptr<HostResolver> resolver;
  std::function<void(bool)> changed;
  std::function<void(const Error&)> sendFailed;
  std::function<void(const DroppedSends&)> dropped;
  std::function<void(const LocalBinding&)> rebound;
  // Where remoteHost_ leads, once known.
  bool awaiting = false;
  Destination destination;
  std::size_t maxPayload = 0;
  HostAnswers answers;
  // Bumped on every host change, so an answer for an earlier host is only kept.
  std::uint64_t generation = 0;
  // One-time messages clicked while the address was looked up.
  WaitingSends waiting;
  // Bind opens IPv4 alone, as where the system has no IPv6.
  bool openIPv4Only = false;
  // Reused for payloads that are not plain ASCII, so the hot path does not allocate once grown.
  std::string wire;
  // Batches of datagrams that differ: the wire bytes of those that are not plain ASCII, and the
  // datagrams as they go. Kept, so a run allocates only while they grow.
  std::string batchWire;
  std::vector<std::size_t> batchEnds;
  std::vector<std::string_view> batchTexts;
  std::vector<std::string_view> repeatedTexts;  // one text many times, for SendBatch off this host
  // Reads the reports that come while nothing is sent, from the first send until the sends have
  // been quiet for long enough that no more can come.
  QTimer reportWatch;
  std::uint64_t watchedCalls = 0;
  int quietWatches = 0;
  std::function<void()> reportsChanged;
  // Datagrams a full link has not taken yet, and what tells when to try them again (made at the
  // first full link).
  HeldDatagrams<SocketAddress> held;
  std::unique_ptr<LinkWatch> watch;
  std::function<void()> linkChanged;
  // A one-time message is being sent: should it wait for the link, End keeps it.
  bool sendingOnce = false;

  void WatchReports() {
    if (!reportWatch.isActive())
      reportWatch.start();
  }

  // The payload as it goes on the wire: one byte per character.
  std::string_view Wire(std::string_view text) {
    if (IsAscii(text))
      return text;
    ConvertToWire(text, wire);
    return wire;
  }
  // Why no datagram can go to the destination as it stands: no address, port 0, or an IPv6
  // address on a system without IPv6. SendData says why; a batch leaves such a send to it.
  enum class Refusal { None, NoAddress, PortZero, NoIPv6 };
  [[nodiscard]] Refusal RefusalFor(std::int32_t port) const {
    if (destination.address.isNull())
      return Refusal::NoAddress;
    if (port == 0)
      return Refusal::PortZero;
    if (socket.IPv4Only() && destination.address.protocol() == QAbstractSocket::IPv6Protocol)
      return Refusal::NoIPv6;
    return Refusal::None;
  }
  // Whatever SendData would refuse, bind first or say about a send goes the single way, which
  // tells it exactly as it does for any datagram.
  [[nodiscard]] bool SendsSingly(std::int32_t port) const {
    return !socket.IsBound() || RefusalFor(port) != Refusal::None;
  }
  void Use(const Destination& d, std::int32_t port) {
    destination = d;
    socket.SetDestination(d.address, port);
    maxPayload = d.address.isNull()                                      ? 0
                 : d.address.protocol() == QAbstractSocket::IPv4Protocol ? kMaxPayloadIPv4
                                                                         : kMaxPayloadIPv6;
  }
};

UdpEndpoint::UdpEndpoint(std::unique_ptr<HostResolver> resolver)
    : state_(std::make_unique<State>()) {
  state_->resolver = resolver ? std::move(resolver) : std::make_unique<SystemHostResolver>();
  state_->reportWatch.setInterval(kWatchInterval);
  QObject::connect(&state_->reportWatch, &QTimer::timeout, [this] { ReadReports(); });
  state_->Use(Destination{QHostAddress(QHostAddress::LocalHost), 0, {}}, remotePort_);
}

UdpEndpoint::~UdpEndpoint() = default;

void UdpEndpoint::Close() noexcept {
  State& s = *state_;
  s.socket.Close();
  if (s.watch)
    s.watch->Stop();
  // What waited was for that socket.
  if (!s.held.Empty()) {
    s.held.DropAll();
    LinkChanged();
  }
}

void UdpEndpoint::Bind() {
  Close();
  state_->socket.Open(localPort_, state_->openIPv4Only);
}

LocalBinding UdpEndpoint::BindLocalPort(std::int32_t preferred) {
  const LocalBinding binding = BindFallingBack(
      preferred,
      [this](std::int32_t port) {
        SetLocalPort(port);
        try {
          Bind();
          return true;
        } catch (const Error& e) {
          if (e.number() != errc::AddressInUse)
            throw;
          return false;
        }
      },
      [this] {
        SetLocalPort(0);
        Bind();
        return static_cast<std::int32_t>(BoundPort());
      });
  // Later binds keep to the port the system picked.
  localPort_ = binding.port;
  return binding;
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
  DropWaiting(DroppedSends::Change::Host, before, remoteHost_);

  if (remoteHost_.empty()) {
    s.Use(Destination{{}, errc::HostNotFound, "no remote host is set"}, remotePort_);
  } else if (QHostAddress literal; literal.setAddress(QString::fromStdString(remoteHost_))) {
    s.Use(Destination{Preferred({literal}), 0, {}}, remotePort_);
  } else if (const Destination* known = s.answers.Find(remoteHost_, HostAnswers::Clock::now())) {
    s.Use(*known, remotePort_);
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
                    "the address of " + QuoteText(remoteHost_) + " is still being looked up"},
        remotePort_);
  // The answer may come at once (a resolver may answer from its own cache): state is set first.
  s.resolver->Lookup(QString::fromStdString(remoteHost_), [this, generation, host = remoteHost_](
                                                              const LookupAnswer& answer) {
    State& st = *state_;
    const Destination d = FromAnswer(host, answer);
    st.answers.Remember(host, d, HostAnswers::Clock::now());
    if (generation != st.generation)
      return;
    st.awaiting = false;
    st.Use(d, remotePort_);
    st.sendingOnce = true;
    st.waiting.SendAll([this](std::string_view text) { SendData(text); }, st.sendFailed);
    st.sendingOnce = false;
    Changed(false);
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
  Changed(false);
}

void UdpEndpoint::SendOnce(std::string_view text) {
  State& s = *state_;
  RetryFailedLookup();
  if (s.awaiting) {
    s.waiting.Add(text);
    return;
  }
  s.sendingOnce = true;
  try {
    SendData(text);
  } catch (const Error& e) {
    s.sendingOnce = false;
    if (s.sendFailed)
      s.sendFailed(e);
    return;
  }
  s.sendingOnce = false;
}

void UdpEndpoint::DropWaiting(DroppedSends::Change change, std::string from, std::string to) {
  State& s = *state_;
  const std::size_t count = s.waiting.Drop();
  if (count != 0 && s.dropped)
    s.dropped(DroppedSends{count, change, std::move(from), std::move(to)});
}

void UdpEndpoint::Changed(bool moved) {
  if (state_->changed)
    state_->changed(moved);
}

void UdpEndpoint::SetOnDestinationChanged(std::function<void(bool moved)> changed) {
  state_->changed = std::move(changed);
}

void UdpEndpoint::SetOnSendFailed(std::function<void(const Error&)> report) {
  state_->sendFailed = std::move(report);
}

void UdpEndpoint::SetOnSendsDropped(std::function<void(const DroppedSends&)> report) {
  state_->dropped = std::move(report);
}

void UdpEndpoint::SetOnRebound(std::function<void(const LocalBinding&)> rebound) {
  state_->rebound = std::move(rebound);
}

void UdpEndpoint::SetFailureKept(std::chrono::milliseconds kept) {
  state_->answers.SetFailureKept(kept);
}

bool UdpEndpoint::AwaitingAddress() const {
  return state_->awaiting;
}

std::uint64_t UdpEndpoint::ReportsVersion() const {
  const State& s = *state_;
  // Both only grow: their sum changes whenever either does.
  return s.socket.Reports().Version() + (s.watch ? s.watch->Version() : 0);
}

DestinationReports UdpEndpoint::Reports() const {
  const State& s = *state_;
  const UnreachableReports& reports = s.socket.Reports();
  return {remoteHost_,
          remotePort_,
          reports.Counts(),
          reports.Mtu(),
          UnreachableReports::kSeconds,
          s.held.Count(),
          s.watch ? s.watch->SilentSeconds() : 0};
}

void UdpEndpoint::SetOnReportsChanged(std::function<void()> changed) {
  state_->reportsChanged = std::move(changed);
}

void UdpEndpoint::ReadReports() {
  State& s = *state_;
  const std::uint64_t calls = s.socket.SendCalls();
  if (calls != s.watchedCalls) {
    s.watchedCalls = calls;
    s.quietWatches = 0;
  } else if (++s.quietWatches >= kQuietWatches) {
    s.reportWatch.stop();
  }
  if (s.socket.CollectReports() && s.reportsChanged)
    s.reportsChanged();
}

void UdpEndpoint::SetRemotePort(std::int32_t port) {
  CheckPort(port, "remote port");
  if (port == remotePort_)
    return;
  DropWaiting(DroppedSends::Change::Port, PortText(remotePort_), PortText(port));
  remotePort_ = port;
  state_->socket.SetDestination(state_->destination.address, port);
  Changed();
}

void UdpEndpoint::SetLocalPort(std::int32_t port) {
  CheckPort(port, "local port");
  localPort_ = port;
}

bool UdpEndpoint::IsBound() const noexcept {
  return state_->socket.IsBound();
}

std::uint16_t UdpEndpoint::BoundPort() const noexcept {
  return state_->socket.BoundPort();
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
    const LocalBinding binding = BindLocalPort(localPort_);
    if (s.rebound)
      s.rebound(binding);
  }

  const std::string_view wire = s.Wire(text);
  if (wire.size() > maxPayload) {
    throw Error(errc::MessageTooLong, "a datagram of " + std::to_string(wire.size()) +
                                          " bytes is longer than the limit of " +
                                          std::to_string(maxPayload) + " bytes");
  }
  switch (s.RefusalFor(remotePort_)) {
    case State::Refusal::None:
    case State::Refusal::NoAddress:  // MaxPayload has said why
      break;
    case State::Refusal::PortZero:
      // The systems differ here (Linux says EINVAL); Windows Sockets reports 10049.
      throw Error(errc::AddressNotAvailable, Where() + ": no datagram can be sent to port 0");
    case State::Refusal::NoIPv6:
      throw Error(errc::AddressFamilyNotSupported,
                  Where(false) + ": IPv6 is not available on this system");
  }

  // Behind what waits for the link, in order.
  if (!s.held.Empty()) {
    Hold(wire, 1);
    return;
  }
  const auto size = static_cast<std::int64_t>(wire.size());
  Failure failure{};
  const SendResult result = s.socket.Send(wire, s.socket.To(), failure);
  s.WatchReports();
  if (result.sent == size) {
    return;
  }
  if (result.sent < 0) {
    if (const auto full = FullLinkFor(result.code)) {
      Hold(wire, 1);
      Watch(*full);
      return;
    }
    throw Error(failure.number, Where() + ": " + failure.reason);
  }
  throw Error(errc::NetworkDown, "only " + std::to_string(result.sent) + " of " +
                                     std::to_string(size) + " bytes were sent to " +
                                     QuoteText(remoteHost_) + " port " + PortText(remotePort_));
}

std::int32_t UdpEndpoint::SendBatch(std::string_view text, std::int32_t most) {
  State& s = *state_;
  if (most < 2 || !s.held.Empty() || s.SendsSingly(remotePort_))
    return 0;
  const std::string_view wire = s.Wire(text);
  // Toward this host a batch is offloaded whole. Toward another, a queue on the way out (tbf) may
  // split a large offloaded batch, drop the segments it has no room for and still report the send
  // as done; a batch no larger than one full-size frame it takes or refuses whole (ENOBUFS, which
  // turns the offload off for this destination). Datagrams too large for that, and any batch the
  // offload refuses, go as separate datagrams in one call: each one a queue drops is refused and
  // sent again.
  const bool thisHost = s.destination.address.isLoopback();
  const std::int32_t offloaded =
      thisHost ? most
               : std::min(most, SegmentOffload::SegmentsInOneFrame(
                                    wire.size(), s.destination.address.protocol() ==
                                                     QAbstractSocket::IPv6Protocol));
  const DatagramSocket::Several batch =
      offloaded < 2 ? DatagramSocket::Several{}
                    : s.socket.SendBatch(wire, offloaded, s.maxPayload, s.socket.To());
  s.WatchReports();
  if (batch.sent > 0)
    return batch.sent;
  if (batch.tried == 0) {
    // Where the system has no offload (Windows), toward this host too.
    if (thisHost && SegmentOffload::kOnThisSystem)
      return 0;
    s.repeatedTexts.assign(static_cast<std::size_t>(most), text);
    return SendEach(s.repeatedTexts);
  }
  if (const auto full = FullLinkFor(batch.code)) {
    Hold(wire, batch.tried);
    Watch(*full);
    return batch.tried;
  }
  return 0;
}

std::int32_t UdpEndpoint::SendEach(std::span<const std::string_view> texts) {
  State& s = *state_;
  if (!DatagramSocket::SendsEach() || texts.empty() || !s.held.Empty() ||
      s.SendsSingly(remotePort_))
    return 0;
  // The wire bytes: ASCII texts as they are; the others converted, all into one buffer first, as
  // it may move while it grows.
  s.batchTexts.assign(texts.begin(), texts.end());
  if (!std::all_of(texts.begin(), texts.end(), IsAscii)) {
    s.batchWire.clear();
    s.batchEnds.clear();
    for (const std::string_view text : texts) {
      s.batchWire += s.Wire(text);
      s.batchEnds.push_back(s.batchWire.size());
    }
    std::size_t begin = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      s.batchTexts[i] = std::string_view(s.batchWire).substr(begin, s.batchEnds[i] - begin);
      begin = s.batchEnds[i];
    }
  }
  // One too long for a datagram, and all after it, go singly: SendData says what is wrong.
  const auto tooLong = std::find_if(s.batchTexts.begin(), s.batchTexts.end(),
                                    [&](std::string_view t) { return t.size() > s.maxPayload; });
  const std::span<const std::string_view> batch(
      s.batchTexts.data(), static_cast<std::size_t>(tooLong - s.batchTexts.begin()));
  if (batch.empty())
    return 0;
  const DatagramSocket::Several sent = s.socket.SendEach(batch);
  s.WatchReports();
  if (sent.sent < sent.tried) {
    if (const auto full = FullLinkFor(sent.code)) {
      for (std::size_t i = static_cast<std::size_t>(sent.sent); i < batch.size(); ++i)
        Hold(batch[i], 1);
      Watch(*full);
      return sent.tried;
    }
  }
  return sent.sent;
}

bool UdpEndpoint::LinkFull() const {
  return !state_->held.Empty();
}

void UdpEndpoint::DropWaiting() {
  State& s = *state_;
  if (s.held.DropRun() == 0)
    return;
  if (s.held.Empty()) {
    s.watch->Stop();
    LinkChanged();
  }
}

void UdpEndpoint::SetOnLinkChanged(std::function<void()> changed) {
  state_->linkChanged = std::move(changed);
}

void UdpEndpoint::LinkChanged() {
  if (state_->linkChanged)
    state_->linkChanged();
}

std::string UdpEndpoint::Where(bool withPort) const {
  std::string where = "cannot send to " + QuoteText(remoteHost_);
  if (withPort)
    where += " port " + PortText(remotePort_);
  return where;
}

void UdpEndpoint::Hold(std::string_view wire, std::int32_t count) {
  State& s = *state_;
  if (!s.held.Keep(wire, count, s.sendingOnce, s.socket.To())) {
    throw Error(errc::NoBufferSpace, Where() + ": the link has not taken the " +
                                         std::to_string(HeldDatagrams<SocketAddress>::kMost) +
                                         " datagrams waiting for it yet");
  }
}

void UdpEndpoint::Watch(FullLink full) {
  State& s = *state_;
  if (!s.watch) {
    s.watch = std::make_unique<LinkWatch>([this] { SendHeld(); }, [this] { LinkChanged(); });
  }
  s.watch->Watch(s.socket.Descriptor(), full);
}

void UdpEndpoint::SendHeld() {
  State& s = *state_;
  using Held = HeldDatagrams<SocketAddress>;
  const std::uint64_t version = s.watch->Version();
  const Held::Outcome outcome = s.held.SendAll(
      [&](const Held::Datagram& d) {
        const DatagramSocket::Several batch =
            s.socket.SendBatch(d.wire, d.count, s.maxPayload, d.to);
        return SendTry{batch.sent, batch.tried == 0 ? 0 : batch.code};
      },
      [&](const Held::Datagram& d) {
        Failure failure{};
        const SendResult result = s.socket.Send(d.wire, d.to, failure);
        if (result.sent >= 0)
          return SendTry{1, 0};
        // Qt's own send says no code: a failure all the same.
        return SendTry{0, result.code != 0 ? result.code : -1};
      });
  if (outcome.taken > 0)
    s.watch->Took();
  if (outcome.full)
    s.watch->Watch(s.socket.Descriptor(), *outcome.full);
  else
    s.watch->Stop();
  // Told once the queue stands as it will, since a report may open a modal box.
  if (s.held.Empty() || s.watch->Version() != version)
    LinkChanged();
  for (const int code : outcome.failures) {
    const Failure failure = FromSendCode(code);
    if (s.sendFailed)
      s.sendFailed(Error(failure.number, Where() + ": " + failure.reason));
  }
}

}  // namespace tolvex
