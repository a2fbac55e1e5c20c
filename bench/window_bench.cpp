// SPDX-License-Identifier: GPL-3.0-or-later
// The whole window on loopback, offscreen: what its real send tick (interval meter, next interval,
// payload, endpoint send, progress bar, countdown, repaints) achieves against a receiver, beside
// the plain loops other tools use. Runs are started and ended through the window's own buttons.
//
//   window_bench [rate] [zero] [cpu] [closed] [spin] [drawn] [link] [blip] [--quick] [--nobody]
//                [--ms=N]
//
// No scenario named runs the first three; --quick cuts each to about a fifth. zero sets the window
// at interval 0, with constant sizes (offloaded batches) and with Uniform ones (8 to 8, and 1 to
// 50), beside a plain sendto loop, an offloaded one and a sendmmsg loop of drawn sizes. closed
// sends at interval 0 with constant settings to a port where nobody listens, beside the same run
// toward a listener and a plain sendto loop to the closed port, counted by the kernel's Udp
// NoPorts: run it in a network namespace of its own (unshare -rn) so that no other sender moves
// that count. spin sends with constant settings for 10 s (2 s with --quick) at interval 0
// (--ms=N: N ms), toward the receiver or, with --nobody, to a closed port, and prints the rate,
// for a profiler or strace -c to watch. The event dispatcher in use is printed first. Like the
// program, it runs on Qt's own dispatcher unless QT_NO_GLIB is set; QT_NO_GLIB= (set, empty)
// measures glib's instead.
// drawn sends seeded Exponential intervals (mean 4 ms) and Constant 1 ms, each beside a bare loop
// on absolute deadlines that draws the same intervals, and times each send against its deadline.
// link moves the whole bench into a network namespace of its own (the other scenarios then run on
// its loopback) and sends over a veth pair to a peer namespace, whose receiving runs on processor 1
// (RPS) while the window sends from processor 0, as toward a separate host: (a) no qdisc, interval
// 0 against a blocking loop of 64-segment offloaded sends; (b) a 50 Mbit/s tbf, 3000 x 1400 bytes
// against the link's own time; (c) nobody listening at the peer against a listener there and a
// sendto loop; (d) End clicked while 65,507-byte datagrams wait for a 1 Mbit/s link. Steering the
// peer's receiving needs root (not a user namespace).
// blip, also from a network namespace of its own, takes a veth link down for 5 s under an unlimited
// run of Constant 64 bytes at 1 ms and at 10 ms, 5 rounds each (1 with --quick), a fresh link each
// round, nobody touching the window: our own end down (sends fail), the same with the far end's
// neighbour entry set again after the up (our down deletes it), the far end down with permanent
// neighbours (datagrams leave and are lost) and with neighbours found by ARP. The peer times every
// arrival; it prints the traffic lost against the blip itself, the first arrival after the up,
// the run's failed ticks and boxes, and the lamp's tooltip during the blip and at End.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/message_sink.h"
#include "bench/loopback_receiver.h"
#include "endpoint/segment_offload.h"
#include "tests/seeded_draws.h"
#include "tests/veth_link.h"
#include "timer/tick_timer.h"
#include "traffic/numbers.h"
#include "traffic/random_source.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tolvex::bench::CpuNow;
using tolvex::bench::CpuTime;
using tolvex::bench::Deviations;
using tolvex::bench::Max;
using tolvex::bench::Median;
using tolvex::bench::Min;
using tolvex::bench::Percentile;
using tolvex::bench::Receiver;

double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Datagrams per second between the first and the last arrival.
double ArrivalRate(const std::vector<std::int64_t>& arrivals) {
  if (arrivals.size() < 2)
    return NAN;
  const double span = static_cast<double>(arrivals.back() - arrivals.front()) / 1e9;
  return static_cast<double>(arrivals.size() - 1) / span;
}

// Sends the way the window's endpoint does: an unconnected dual-stack socket, sendto() an IPv4
// address (loopback unless named) as a v4-mapped one, 8 bytes of 'F'. IPv4 alone where there is no
// IPv6. Blocking, as a plain loop's socket is: a full send buffer waits.
class RawSender {
 public:
  explicit RawSender(std::uint16_t port, const char* ipv4 = "127.0.0.1") {
    fd_ = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0) {
      const int off = 0;
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      sockaddr_in6 to{};
      to.sin6_family = AF_INET6;
      to.sin6_port = htons(port);
      ::inet_pton(AF_INET6, (std::string("::ffff:") + ipv4).c_str(), &to.sin6_addr);
      std::memcpy(&to_, &to, sizeof to);
      toLength_ = sizeof to;
      return;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
      throw std::runtime_error("socket");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, ipv4, &to.sin_addr);
    std::memcpy(&to_, &to, sizeof to);
    toLength_ = sizeof to;
  }
  ~RawSender() { ::close(fd_); }
  RawSender(const RawSender&) = delete;
  RawSender& operator=(const RawSender&) = delete;

  bool Send(std::size_t size = 8) {
    static const std::string payload(65507, 'F');
    return ::sendto(fd_, payload.data(), size, 0, reinterpret_cast<const sockaddr*>(&to_),
                    toLength_) == static_cast<ssize_t>(size);
  }

  // segments datagrams of 8 bytes of 'F' in one sendmsg with UDP_SEGMENT: how many went out.
  static constexpr int kSegments = 64;
  int SendSegments(int segments = kSegments) {
    static const std::string payload(8 * kSegments, 'F');
    iovec part{const_cast<char*>(payload.data()), 8 * static_cast<std::size_t>(segments)};
    const std::uint16_t segment = 8;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof segment)] = {};
    msghdr message{};
    message.msg_name = &to_;
    message.msg_namelen = toLength_;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof segment);
    std::memcpy(CMSG_DATA(header), &segment, sizeof segment);
    return ::sendmsg(fd_, &message, 0) == static_cast<ssize_t>(part.iov_len) ? segments : 0;
  }

  // kMessages datagrams of 'F' in one sendmmsg, their sizes taken in turn from sizes from next on
  // (wrapping): how many went out.
  static constexpr int kMessages = 64;
  int SendMessages(const std::vector<std::uint16_t>& sizes, std::size_t& next) {
    static const std::string payload(65535, 'F');
    std::array<iovec, kMessages> parts{};
    std::array<mmsghdr, kMessages> messages{};
    for (int i = 0; i < kMessages; ++i) {
      parts[i] = {const_cast<char*>(payload.data()), sizes[next]};
      next = next + 1 == sizes.size() ? 0 : next + 1;
      msghdr& header = messages[i].msg_hdr;
      header.msg_name = &to_;
      header.msg_namelen = toLength_;
      header.msg_iov = &parts[i];
      header.msg_iovlen = 1;
    }
    return std::max(0, ::sendmmsg(fd_, messages.data(), kMessages, 0));
  }

 private:
  int fd_ = -1;
  sockaddr_storage to_{};
  socklen_t toLength_ = 0;
};

// The relative-sleep way: sleep the interval, counted from whenever the last send ended, then send.
std::int64_t SleepLoop(RawSender& sender, std::int32_t intervalMs, std::int64_t ticks) {
  std::int64_t sent = 0;
  for (std::int64_t i = 0; i < ticks; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    sent += sender.Send() ? 1 : 0;
  }
  return sent;
}

std::int64_t RawLoop(RawSender& sender, std::chrono::milliseconds duration) {
  std::int64_t sent = 0;
  const auto end = Clock::now() + duration;
  while (Clock::now() < end)
    sent += sender.Send() ? 1 : 0;
  return sent;
}

// The same with UDP segmentation offload: the physical limit of one thread sending here.
std::int64_t RawOffloadLoop(RawSender& sender, std::chrono::milliseconds duration,
                            int segments = RawSender::kSegments) {
  std::int64_t sent = 0;
  const auto end = Clock::now() + duration;
  while (Clock::now() < end)
    sent += sender.SendSegments(segments);
  return sent;
}

// Datagrams of drawn sizes, 64 to a sendmmsg call: what one thread can send of different sizes.
std::int64_t RawMessagesLoop(RawSender& sender, const std::vector<std::uint16_t>& sizes,
                             std::chrono::milliseconds duration) {
  std::int64_t sent = 0;
  std::size_t next = 0;
  const auto end = Clock::now() + duration;
  while (Clock::now() < end)
    sent += sender.SendMessages(sizes, next);
  return sent;
}

// The sizes a run with the window's seed draws from Uniform from to to, as its send tick draws
// them: floor(a + ((b - a) + 1) R).
std::vector<std::uint16_t> DrawnSizes(double seed, int from, int to, std::size_t count) {
  tolvex::RandomSource random = tolvex::seeded::Reseeded(seed);
  std::vector<std::uint16_t> sizes(count);
  for (std::uint16_t& size : sizes)
    size = static_cast<std::uint16_t>(tolvex::seeded::Uniform(from, to, random.RandomNext()));
  return sizes;
}

class RecordingSink final : public tolvex::MessageSink {
 public:
  void Show(const QString& text) override { texts.append(text); }
  QStringList texts;
};

// Calls back when the watched widget is hidden: End hides btnPause as one of its first steps, so a
// run that stops by itself can end the wait without a polling timer disturbing the figures.
class HideWatch final : public QObject {
 public:
  HideWatch(QObject* watched, std::function<void()> onHide) : onHide_(std::move(onHide)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Hide)
      onHide_();
    return false;
  }

 private:
  std::function<void()> onHide_;
};

// The program's window, shown, sending to the receiver.
class Window {
 public:
  explicit Window(std::uint16_t port) {
    window_.show();
    remotePort_->setText(QString::number(port));
    // Let it be laid out and painted once before anything is timed.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
  }

  struct Run {
    double seconds = 0;                // Start click to the end of the run
    bool gaveUp = false;               // still running at the limit: ended by a click then
    std::optional<double> endDelayUs;  // End click posted to Timer1 disabled
    std::vector<double> probeDelayUs;  // posted events during the run, posting to delivery
    std::int64_t sent = 0;             // ticks whose datagram went out, by the run's own count
    std::int64_t failed = 0;           // ticks that failed
    QString lampTip;                   // the lamp's tooltip as End was clicked
  };

  // One run at Constant intervalMs: total packets, or unlimited with endAfter set, when a click on
  // End is posted as a mouse press and release. Gives up after limit in any case.
  Run Send(std::int32_t intervalMs, std::int64_t total, std::chrono::milliseconds limit,
           std::optional<std::chrono::milliseconds> endAfter = std::nullopt, bool probe = false) {
    isConst_->setText(QString::number(intervalMs));
    totalPackets_->setText(QString::number(total));
    Run run;
    QEventLoop loop;
    std::optional<Clock::time_point> endPosted;
    HideWatch watch(pause_, [&] {
      if (timer1_->Enabled())
        return;  // not an end
      if (endPosted)
        run.endDelayUs =
            std::chrono::duration<double, std::micro>(Clock::now() - *endPosted).count();
      loop.quit();
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] {
      run.gaveUp = true;
      loop.quit();
    });
    QTimer ender;
    ender.setSingleShot(true);
    ender.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ender, &QTimer::timeout, &loop, [&] {
      run.lampTip = LampTip();
      const QPointF at = QRectF(endButton_->rect()).center();
      endPosted = Clock::now();
      QCoreApplication::postEvent(
          endButton_, new QMouseEvent(QEvent::MouseButtonPress, at, endButton_->mapToGlobal(at),
                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(
          endButton_, new QMouseEvent(QEvent::MouseButtonRelease, at, endButton_->mapToGlobal(at),
                                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    });
    // Stand-ins for other input while the run sends: a posted event every 50 ms, timed to delivery.
    QObject context;
    QTimer probes;
    probes.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probes, &QTimer::timeout, &context, [&] {
      const auto posted = Clock::now();
      QMetaObject::invokeMethod(
          &context,
          [&, posted] {
            run.probeDelayUs.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - posted).count());
          },
          Qt::QueuedConnection);
    });

    const auto t0 = Clock::now();
    startButton_->click();
    giveUp.start(limit);
    if (endAfter)
      ender.start(*endAfter);
    if (probe)
      probes.start(50);
    if (timer1_->Enabled())
      loop.exec();
    run.seconds = SecondsSince(t0);
    if (timer1_->Enabled())
      endButton_->click();
    if (run.gaveUp) {
      std::fprintf(stderr, "run at %d ms, %lld packets: still sending after %.1f s, ended\n",
                   intervalMs, static_cast<long long>(total), run.seconds);
    }
    probes.stop();
    QCoreApplication::processEvents();  // drops what the probes left queued
    run.sent = window_.Run().Ticks() - window_.Run().FailedTicks();
    run.failed = window_.Run().FailedTicks();
    return run;
  }

  // Constant 8-byte datagrams, or Uniform sizes from from to to (by default 8 to 8: the same
  // datagrams, drawn each tick).
  void SizeUniform(bool uniform, int from = 8, int to = 8) {
    uniPfrom_->setText(QString::number(from));
    uniPto_->setText(QString::number(to));
    pConst_->setText(QStringLiteral("8"));
    (uniform ? optPuni_ : optPconst_)->setChecked(true);
  }

  // Exponential intervals of mean meanMs plus 0, or back to Constant.
  void IntervalExponential(bool exponential, double meanMs = 4) {
    isExp_->setText(QString::number(meanMs));
    expTconst_->setText(QStringLiteral("0"));
    (exponential ? optISexpcon_ : optISconst_)->setChecked(true);
  }
  // The seed that Start reads, as the run converts it.
  [[nodiscard]] double Seed() const {
    return tolvex::Floor(tolvex::TextToDouble(seed_->text().toStdString()));
  }
  // Take effect at the next Start, which commits the boxes.
  void SetRemotePort(std::uint16_t port) { remotePort_->setText(QString::number(port)); }
  void SetRemoteHost(const char* host) { remoteHost_->setText(QString::fromLatin1(host)); }
  // Constant sizes of bytes each.
  void SizeConstant(int bytes) {
    pConst_->setText(QString::number(bytes));
    optPconst_->setChecked(true);
  }

  // The lamp's tooltip: what the run says about the destination.
  [[nodiscard]] QString LampTip() { return Find<QWidget>("lblConst")->toolTip(); }

  [[nodiscard]] const QStringList& Messages() const { return messages_.texts; }

 private:
  template <typename T>
  T* Find(const char* name) {
    auto* found = window_.findChild<T*>(QString::fromUtf8(name));
    if (found == nullptr)
      throw std::runtime_error(std::string("no control ") + name);
    return found;
  }

  RecordingSink messages_;
  tolvex::MainWindow window_{&messages_};
  QLineEdit* remotePort_ = Find<QLineEdit>("txtRemotePort");
  QLineEdit* remoteHost_ = Find<QLineEdit>("txtRemoteHost");
  QLineEdit* totalPackets_ = Find<QLineEdit>("txtTotalPackets");
  QLineEdit* isConst_ = Find<QLineEdit>("txtISconst");
  QLineEdit* pConst_ = Find<QLineEdit>("txtPconst");
  QLineEdit* uniPfrom_ = Find<QLineEdit>("txtUniPfrom");
  QLineEdit* uniPto_ = Find<QLineEdit>("txtUniPto");
  QLineEdit* isExp_ = Find<QLineEdit>("txtISexp");
  QLineEdit* expTconst_ = Find<QLineEdit>("txtExpTconst");
  QLineEdit* seed_ = Find<QLineEdit>("txtSeed");
  QRadioButton* optISconst_ = Find<QRadioButton>("OptISconst");
  QRadioButton* optISexpcon_ = Find<QRadioButton>("optISexpcon");
  QRadioButton* optPconst_ = Find<QRadioButton>("optPconst");
  QRadioButton* optPuni_ = Find<QRadioButton>("optPuni");
  QPushButton* startButton_ = Find<QPushButton>("btnStartTx");
  QPushButton* endButton_ = Find<QPushButton>("btnEndTx");
  QPushButton* pause_ = Find<QPushButton>("btnPause");
  tolvex::TickTimer* timer1_ = Find<tolvex::TickTimer>("Timer1");
};

void RateScenario(Window& window, Receiver& receiver, bool quick) {
  std::printf("\n== Rate and gaps at Constant intervals (receiver kernel timestamps) ==\n");
  const int rounds = 3;  // the two ways take turns, so a noisy spell hits both
  struct Case {
    std::int32_t ms;
    std::int64_t ticks;
  };
  const Case cases[] = {{1, quick ? 1000 : 5000}, {10, quick ? 100 : 500}, {50, quick ? 20 : 100}};
  std::printf("%-8s %-15s %7s %9s %8s %8s %8s %14s %7s %6s\n", "interval", "way", "recv", "rate/s",
              "p50 us", "p99 us", "max us", "p99 by round", "stalls", "cpu %");
  for (const Case& c : cases) {
    struct Pooled {
      std::vector<double> deviations;
      std::vector<double> roundP99;
      std::vector<double> roundRate;
      std::int64_t received = 0;
      std::int64_t stalls = 0;  // gaps over two intervals
      std::vector<double> cpu;
    };
    Pooled pooled[2];
    const char* names[2] = {"window", "sleep_for loop"};
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < 2; ++k) {
        const int way = (round % 2 == 0) ? k : 1 - k;
        receiver.Start(true);
        const CpuTime cpu0 = CpuNow();
        const auto t0 = Clock::now();
        if (way == 0) {
          window.Send(c.ms, c.ticks, std::chrono::milliseconds(c.ticks * c.ms * 2 + 3000));
        } else {
          RawSender sender(receiver.Port());
          SleepLoop(sender, c.ms, c.ticks);
        }
        const double wall = SecondsSince(t0);
        const CpuTime cpu1 = CpuNow();
        receiver.Stop();
        Pooled& p = pooled[way];
        const std::vector<std::int64_t>& t = receiver.Arrivals();
        p.received += static_cast<std::int64_t>(t.size());
        p.cpu.push_back((cpu1.thread - cpu0.thread) / wall);
        if (t.size() < 2)
          continue;
        const std::vector<double> d = Deviations(t, c.ms);
        p.roundP99.push_back(Percentile(d, 0.99));
        p.roundRate.push_back(ArrivalRate(t));
        p.deviations.insert(p.deviations.end(), d.begin(), d.end());
        p.stalls += std::count_if(d.begin(), d.end(), [&](double us) { return us > c.ms * 1e3; });
      }
    }
    for (int way = 0; way < 2; ++way) {
      const Pooled& p = pooled[way];
      const auto [lo, hi] = std::minmax_element(p.roundP99.begin(), p.roundP99.end());
      char range[32] = "-";
      if (lo != p.roundP99.end())
        std::snprintf(range, sizeof range, "%.0f-%.0f", *lo, *hi);
      std::printf("%5d ms  %-15s %7lld %9.2f %8.1f %8.1f %8.0f %14s %7lld %6.2f\n", c.ms,
                  names[way], static_cast<long long>(p.received), Median(p.roundRate),
                  Percentile(p.deviations, 0.5), Percentile(p.deviations, 0.99), Max(p.deviations),
                  range, static_cast<long long>(p.stalls), Median(p.cpu) * 100);
      std::fflush(stdout);
    }
  }
  std::printf(
      "recv: datagrams received over %d rounds of the tick count each. rate/s: median of the "
      "rounds,\n"
      "first to last arrival. p50/p99/max: |gap - interval| pooled over the rounds. stalls: gaps\n"
      "over two intervals. cpu: the sending (GUI) thread's share of a core, median of the rounds.\n"
      "goal at 1 ms: >= 999/s, p99 <= 150 us.\n",
      rounds);
}

void ZeroScenario(Window& window, Receiver& receiver, bool quick) {
  std::printf(
      "\n== Interval 0: the window against plain loops, datagrams counted where they arrive ==\n");
  const int rounds = quick ? 3 : 7;
  const auto slice = quick ? 600ms : 2000ms;
  enum Way { Constant, Uniform, Random, Sendto, Offload, Messages, kWays };
  const char* names[kWays] = {"window constant", "window 8-8",   "window 1-50",
                              "sendto loop",     "offload loop", "sendmmsg loop"};
  // Sizes Uniform 1 to 50 as a run with the window's seed draws them.
  const std::vector<std::uint16_t> drawn = DrawnSizes(window.Seed(), 1, 50, 1 << 16);
  // Sent = received + what the receiving socket dropped: it is held unread (its full buffer drops
  // the rest, with no reader to wake, as toward a remote host), nothing else sends to it, and
  // loopback loses nothing on the way. Unlike the kernel's OutDatagrams, which counts an offloaded
  // send once, this counts every datagram.
  const auto sentPerSecond = [&](double seconds) {
    const std::int64_t drops = receiver.Drops();
    return drops < 0 ? NAN : static_cast<double>(receiver.Count() + drops) / seconds;
  };
  // The ratios the goals name, each within one round.
  struct Ratio {
    const char* name;
    Way way;
    Way to;
    const char* goal;
  };
  const Ratio ratios[] = {
      {"constant / offload loop", Constant, Offload, ">= 0.9"},
      {"1-50 / sendto loop", Random, Sendto, ">= 0.95"},
      {"8-8 / sendto loop", Uniform, Sendto, ""},
      {"sendmmsg / sendto loop", Messages, Sendto, ""},
      {"constant / sendto loop", Constant, Sendto, ""},
  };
  constexpr std::size_t kRatios = std::size(ratios);
  std::vector<double> rate[kWays];
  std::vector<double> ratio[kRatios];
  std::vector<double> endUs[3];
  std::vector<double> probeUs[3];
  std::printf("%-6s %-16s %10s %10s %10s %10s %10s %10s %8s %8s\n", "round", "first", "win con/s",
              "win 8-8/s", "win 1-50/s", "sendto/s", "offload/s", "mmsg/s", "con/off", "1-50/sto");
  for (int round = 0; round < rounds; ++round) {
    double perSecond[kWays];
    std::fill(std::begin(perSecond), std::end(perSecond), NAN);
    // Each round starts with another way, so a noisy spell does not always hit the same one.
    for (int k = 0; k < kWays; ++k) {
      const int way = (round + k) % kWays;
      receiver.Hold();
      if (way == Sendto || way == Offload || way == Messages) {
        RawSender sender(receiver.Port());
        const auto t0 = Clock::now();
        if (way == Sendto)
          RawLoop(sender, slice);
        else if (way == Offload)
          RawOffloadLoop(sender, slice);
        else
          RawMessagesLoop(sender, drawn, slice);
        const double wall = SecondsSince(t0);
        receiver.Stop();
        perSecond[way] = sentPerSecond(wall);
      } else {
        if (way == Random)
          window.SizeUniform(true, 1, 50);
        else
          window.SizeUniform(way == Uniform);
        const Window::Run run = window.Send(0, -1, slice + 5000ms, slice, /*probe=*/true);
        receiver.Stop();
        perSecond[way] = sentPerSecond(run.seconds);
        if (run.endDelayUs)
          endUs[way].push_back(*run.endDelayUs);
        probeUs[way].insert(probeUs[way].end(), run.probeDelayUs.begin(), run.probeDelayUs.end());
      }
    }
    for (int way = 0; way < kWays; ++way)
      rate[way].push_back(perSecond[way]);
    for (std::size_t r = 0; r < kRatios; ++r)
      ratio[r].push_back(perSecond[ratios[r].way] / perSecond[ratios[r].to]);
    std::printf("%-6d %-16s %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f %8.3f %8.3f\n", round + 1,
                names[round % kWays], perSecond[Constant], perSecond[Uniform], perSecond[Random],
                perSecond[Sendto], perSecond[Offload], perSecond[Messages], ratio[0].back(),
                ratio[1].back());
    std::fflush(stdout);
  }
  std::printf("%-6s %-16s %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f %8.3f %8.3f\n", "median", "",
              Median(rate[Constant]), Median(rate[Uniform]), Median(rate[Random]),
              Median(rate[Sendto]), Median(rate[Offload]), Median(rate[Messages]), Median(ratio[0]),
              Median(ratio[1]));
  for (std::size_t r = 0; r < kRatios; ++r) {
    std::printf("%-24s over %d rounds: median %.3f, min %.3f, max %.3f  %s%s\n", ratios[r].name,
                rounds, Median(ratio[r]), tolvex::bench::Min(ratio[r]), Max(ratio[r]),
                *ratios[r].goal != '\0' ? "goal " : "", ratios[r].goal);
  }
  std::printf(
      "datagrams/s = (received + dropped by the unread receiving socket) / seconds sending.\n"
      "window constant: Constant 8 bytes; window 8-8: Uniform 8 to 8 (drawn, the same datagrams);\n"
      "window 1-50: Uniform 1 to 50. sendto loop: 8 bytes one call each; offload loop: %d x 8 "
      "bytes a\n"
      "sendmsg with UDP_SEGMENT; sendmmsg loop: %d datagrams a call, the sizes the window's seed "
      "draws\n"
      "from Uniform 1 to 50.\n",
      RawSender::kSegments, RawSender::kMessages);
  for (const Way way : {Constant, Uniform, Random}) {
    std::printf(
        "%s: End clicked (mouse press and release posted) to Timer1 disabled: %zu clicks, "
        "median %.0f us, max %.0f us; other posted events (one per 50 ms): %zu, delay p50 %.0f "
        "us, p99 %.0f us, max %.0f us.\n",
        names[way], endUs[way].size(), Median(endUs[way]), Max(endUs[way]), probeUs[way].size(),
        Median(probeUs[way]), Percentile(probeUs[way], 0.99), Max(probeUs[way]));
  }
  window.SizeUniform(false);
}

// A port that was free a moment ago, bound by nobody now.
std::uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Interval 0, constant settings: the same window run toward a listener and toward a port where
// nobody listens, and a plain sendto loop to that port, in turns.
void ClosedScenario(Window& window, Receiver& receiver, bool quick) {
  std::printf(
      "\n== Interval 0, nobody listening: the window against the same run with a listener and a "
      "plain sendto loop ==\n");
  const int rounds = quick ? 3 : 7;
  const auto slice = quick ? 600ms : 2000ms;
  const std::uint16_t closed = ClosedPort();
  enum Way { Listener, Nobody, Sendto, kWays };
  const char* names[kWays] = {"window, listener", "window, nobody", "sendto loop, nobody"};
  // The kernel counts an offloaded send that reaches a closed port once where the loopback device
  // passes it whole (a real interface splits it, as `ip link set lo gso_max_segs 1` makes loopback
  // do): the window's datagrams are then its run's own count, NoPorts beside it.
  std::vector<double> nobodyNoPorts;
  std::vector<double> rate[kWays];
  std::vector<double> toListener;    // nobody / listener, same round
  std::vector<double> toSendto;      // nobody / sendto loop, same round
  std::vector<double> otherNoPorts;  // NoPorts moved while the listener run sent: others' traffic
  QString lampTip;                   // as the last run toward nobody ended
  window.SizeUniform(false);
  std::printf("%-6s %-20s %14s %14s %14s %14s %10s %10s\n", "round", "first", "listener/s",
              "nobody/s", "(NoPorts/s)", "sendto/s", "nob/list", "nob/sendto");
  for (int round = 0; round < rounds; ++round) {
    double perSecond[kWays] = {NAN, NAN, NAN};
    for (int k = 0; k < kWays; ++k) {
      const int way = (round + k) % kWays;
      const std::int64_t noPorts0 = tolvex::bench::UdpCounter("NoPorts");
      double seconds = 0;
      double sentByRun = 0;
      if (way == Sendto) {
        RawSender sender(closed);
        const auto t0 = Clock::now();
        RawLoop(sender, slice);
        seconds = SecondsSince(t0);
      } else {
        if (way == Listener)
          receiver.Hold();
        window.SetRemotePort(way == Listener ? receiver.Port() : closed);
        const Window::Run run = window.Send(0, -1, slice + 5000ms, slice);
        seconds = run.seconds;
        sentByRun = static_cast<double>(run.sent);
        if (way == Nobody)
          lampTip = run.lampTip;
      }
      const std::int64_t noPorts = tolvex::bench::UdpCounter("NoPorts") - noPorts0;
      if (way == Nobody) {
        perSecond[way] = sentByRun / seconds;
        nobodyNoPorts.push_back(static_cast<double>(noPorts) / seconds);
      } else if (way == Listener) {
        receiver.Stop();
        const std::int64_t drops = receiver.Drops();
        perSecond[way] = drops < 0 ? NAN : static_cast<double>(receiver.Count() + drops) / seconds;
        otherNoPorts.push_back(static_cast<double>(noPorts));
      } else {
        perSecond[way] = static_cast<double>(noPorts) / seconds;
      }
    }
    for (int way = 0; way < kWays; ++way)
      rate[way].push_back(perSecond[way]);
    toListener.push_back(perSecond[Nobody] / perSecond[Listener]);
    toSendto.push_back(perSecond[Nobody] / perSecond[Sendto]);
    std::printf("%-6d %-20s %14.0f %14.0f %14.0f %14.0f %10.3f %10.3f\n", round + 1,
                names[round % kWays], perSecond[Listener], perSecond[Nobody], nobodyNoPorts.back(),
                perSecond[Sendto], toListener.back(), toSendto.back());
    std::fflush(stdout);
  }
  std::printf("%-6s %-20s %14.0f %14.0f %14.0f %14.0f %10.3f %10.3f\n", "median", "",
              Median(rate[Listener]), Median(rate[Nobody]), Median(nobodyNoPorts),
              Median(rate[Sendto]), Median(toListener), Median(toSendto));
  std::printf(
      "nobody/listener over %d rounds: min %.3f, max %.3f; nobody/sendto: min %.3f, max "
      "%.3f\n",
      rounds, tolvex::bench::Min(toListener), Max(toListener), tolvex::bench::Min(toSendto),
      Max(toSendto));
  std::printf(
      "listener: (received + dropped by the unread receiving socket) / s; nobody: the run's count "
      "of datagrams\n"
      "sent / s, with the kernel's Udp NoPorts / s beside it; sendto: NoPorts / s (NoPorts moved "
      "by %.0f at\n"
      "most during the listener runs: other senders).\n"
      "Goals: nobody >= 0.9 x listener, >= 2 x the sendto loop. The lamp's tooltip as the last "
      "run toward nobody ended:\n  %s\n",
      Max(otherNoPorts), lampTip.toUtf8().constData());
  window.SetRemotePort(receiver.Port());
}

// The window alone toward the receiver, not read, or toward a closed port, for a profiler or
// strace -c to watch.
void SpinScenario(Window& window, Receiver& receiver, bool quick, std::int32_t ms, bool nobody) {
  const auto slice = quick ? 2000ms : 10000ms;
  receiver.Hold();
  if (nobody)
    window.SetRemotePort(ClosedPort());
  const std::int64_t out0 = tolvex::bench::UdpOutDatagrams();
  const std::int64_t noPorts0 = tolvex::bench::UdpCounter("NoPorts");
  const Window::Run run = window.Send(ms, -1, slice + 5000ms, slice);
  const std::int64_t out1 = tolvex::bench::UdpOutDatagrams();
  const std::int64_t noPorts = tolvex::bench::UdpCounter("NoPorts") - noPorts0;
  receiver.Stop();
  const std::int64_t drops = receiver.Drops();
  const double received =
      drops < 0 ? NAN : static_cast<double>(receiver.Count() + drops) / run.seconds;
  std::printf(
      "\n== Interval %d ms, the window alone for %.1f s, %s ==\nsent/s %.0f, kernel's "
      "OutDatagrams/s %.0f (one per offloaded send)\n",
      ms, run.seconds, nobody ? "nobody listening" : "toward the receiver",
      nobody ? static_cast<double>(noPorts) / run.seconds : received,
      static_cast<double>(out1 - out0) / run.seconds);
  if (nobody) {
    std::printf("the lamp's tooltip as End was clicked: %s\n", run.lampTip.toUtf8().constData());
    window.SetRemotePort(receiver.Port());
  }
}

void CpuScenario(Window& window, Receiver& receiver, bool quick) {
  std::printf("\n== CPU use of the process while the window sends ==\n");
  const int rounds = 3;
  struct Case {
    const char* name;
    std::int32_t ms;  // -1: no run, the window shown and idle
    std::int64_t ticks;
    std::chrono::milliseconds idle;
  };
  const Case cases[] = {{"idle", -1, 0, quick ? 1000ms : 3000ms},
                        {"50 ms", 50, quick ? 40 : 200, {}},
                        {"1 ms", 1, quick ? 1000 : 5000, {}}};
  std::printf("%-6s %8s %8s %10s %13s %10s %14s\n", "run", "seconds", "recv", "process %",
              "less recv. %", "GUI thr %", "by round");
  for (const Case& c : cases) {
    std::vector<double> process, lessReceiver, gui;
    double seconds = 0;
    std::int64_t received = 0;
    for (int round = 0; round < rounds; ++round) {
      receiver.Start(false);
      const CpuTime cpu0 = CpuNow();
      const auto t0 = Clock::now();
      if (c.ms < 0) {
        QEventLoop loop;
        QTimer::singleShot(c.idle, &loop, &QEventLoop::quit);
        loop.exec();
      } else {
        window.Send(c.ms, c.ticks, std::chrono::milliseconds(c.ticks * c.ms * 2 + 3000));
      }
      const double wall = SecondsSince(t0);
      const CpuTime cpu1 = CpuNow();
      receiver.Stop();
      seconds += wall / rounds;
      received += receiver.Count();
      process.push_back((cpu1.process - cpu0.process) / wall * 100);
      // The receiver's thread ran a little before and after the marks; its whole use is taken off.
      lessReceiver.push_back(
          std::max(0.0, (cpu1.process - cpu0.process - receiver.CpuSeconds()) / wall * 100));
      gui.push_back((cpu1.thread - cpu0.thread) / wall * 100);
    }
    const auto [lo, hi] = std::minmax_element(lessReceiver.begin(), lessReceiver.end());
    char range[32];
    std::snprintf(range, sizeof range, "%.2f-%.2f", *lo, *hi);
    std::printf("%-6s %8.1f %8lld %10.2f %13.2f %10.2f %14s\n", c.name, seconds,
                static_cast<long long>(received), Median(process), Median(lessReceiver),
                Median(gui), range);
    std::fflush(stdout);
  }
  std::printf(
      "medians of %d rounds, share of one core. process: getrusage(RUSAGE_SELF) over wall time;\n"
      "less recv.: the same less the receiver thread's own RUSAGE_THREAD (the figure for the "
      "goals:\n"
      "<= 1 %% at 50 ms, <= 10 %% at 1 ms); GUI thr: RUSAGE_THREAD of the GUI thread. by round: "
      "less recv.\n",
      rounds);
}

// --- Drawn intervals: the window's Exponential gaps against a bare deadline loop ---------------

// The intervals a run draws at the Exponential option with constant sizes (every draw goes to the
// interval), reseeded as Start reseeds.
class ExponentialIntervals {
 public:
  ExponentialIntervals(double seed, double meanMs)
      : random_(tolvex::seeded::Reseeded(seed)), meanMs_(meanMs) {}
  std::int32_t Next() { return tolvex::seeded::Exponential(meanMs_, 0.0, random_.RandomNext()); }

 private:
  tolvex::RandomSource random_;
  double meanMs_;
};

void AddMs(timespec& t, std::int32_t ms) {
  const std::int64_t ns = t.tv_nsec + std::int64_t{ms % 1000} * 1'000'000;
  t.tv_sec += static_cast<time_t>(ms / 1000 + ns / 1'000'000'000);
  t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
}

// The floor: absolute CLOCK_MONOTONIC deadlines, each the previous one plus the next interval, no
// event loop. Like the window it sends 1 ms after it begins and draws before it sends; a deadline
// already past (interval 0, or catching up) sends at once.
std::int64_t DeadlineLoop(RawSender& sender, const std::function<std::int32_t()>& nextInterval,
                          std::int64_t total) {
  timespec due{};
  ::clock_gettime(CLOCK_MONOTONIC, &due);
  AddMs(due, 1);
  std::int64_t sent = 0;
  for (std::int64_t i = 0; i < total; ++i) {
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
    const std::int32_t next = nextInterval();
    sent += sender.Send() ? 1 : 0;
    AddMs(due, next);
  }
  return sent;
}

struct DrawnFigures {
  std::vector<double> gapUs;        // |gap - its interval|
  std::vector<double> afterZeroUs;  // the same for the gap that follows a gap of 0 ms
  std::vector<double> lateUs;       // behind the chained whole-ms deadline
};

// Pairs arrival k+1 - arrival k with interval k. Lateness: arrival k against the first arrival plus
// the intervals before k, less the smallest such difference (the earliest send counts as on time,
// which is the same for every way). False when datagrams went missing, as pairing needs them all.
bool DrawnDeviations(const std::vector<std::int64_t>& arrivals,
                     const std::vector<std::int32_t>& intervals, DrawnFigures& out) {
  if (arrivals.size() < 2 || arrivals.size() > intervals.size() + 1)
    return false;
  std::vector<double> behind{0.0};
  std::int64_t deadline = arrivals.front();
  for (std::size_t k = 1; k < arrivals.size(); ++k) {
    const std::int64_t interval = std::int64_t{intervals[k - 1]} * 1'000'000;
    const double gap =
        std::abs(static_cast<double>(arrivals[k] - arrivals[k - 1] - interval) / 1e3);
    out.gapUs.push_back(gap);
    if (k >= 2 && intervals[k - 2] == 0)
      out.afterZeroUs.push_back(gap);
    deadline += interval;
    behind.push_back(static_cast<double>(arrivals[k] - deadline) / 1e3);
  }
  const double earliest = *std::min_element(behind.begin(), behind.end());
  for (const double b : behind)
    out.lateUs.push_back(b - earliest);
  return true;
}

void DrawnScenario(Window& window, Receiver& receiver, bool quick) {
  const std::int64_t total = quick ? 500 : 2500;
  const double meanMs = 4;
  const int rounds = 3;
  std::printf(
      "\n== Drawn gaps: Exponential mean %.0f ms + 0, %lld datagrams a run, against a bare "
      "deadline loop (receiver kernel timestamps) ==\n",
      meanMs, static_cast<long long>(total));
  enum Way { WindowDrawn, LoopDrawn, WindowConst, LoopConst, kWays };
  const char* names[kWays] = {"window drawn", "bare loop drawn", "window 1 ms", "bare loop 1 ms"};
  const double seed = window.Seed();
  std::vector<std::int32_t> drawn;
  {
    ExponentialIntervals draw(seed, meanMs);
    for (std::int64_t i = 0; i < total; ++i)
      drawn.push_back(draw.Next());
  }
  const std::vector<std::int32_t> constant(static_cast<std::size_t>(total), 1);
  struct Pooled {
    DrawnFigures all;
    std::vector<double> roundGapP99;
    std::vector<double> roundLateP99;
    std::int64_t received = 0;
    int unpaired = 0;
  };
  Pooled pooled[kWays];
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < kWays; ++k) {
      const int way = (round + k) % kWays;  // each round starts with another way
      const bool isDrawn = way == WindowDrawn || way == LoopDrawn;
      receiver.Start(true);
      if (way == WindowDrawn || way == WindowConst) {
        window.IntervalExponential(isDrawn, meanMs);
        window.Send(1, total,
                    std::chrono::milliseconds(static_cast<std::int64_t>(
                        static_cast<double>(total) * (isDrawn ? meanMs : 1) * 2 + 3000)));
      } else {
        RawSender sender(receiver.Port());
        if (isDrawn) {
          ExponentialIntervals draw(seed, meanMs);
          DeadlineLoop(
              sender, [&] { return draw.Next(); }, total);
        } else {
          DeadlineLoop(
              sender, [] { return 1; }, total);
        }
      }
      receiver.Stop();
      Pooled& p = pooled[way];
      const std::vector<std::int64_t>& t = receiver.Arrivals();
      p.received += static_cast<std::int64_t>(t.size());
      DrawnFigures f;
      if (static_cast<std::int64_t>(t.size()) != total ||
          !DrawnDeviations(t, isDrawn ? drawn : constant, f)) {
        ++p.unpaired;
        continue;
      }
      p.roundGapP99.push_back(Percentile(f.gapUs, 0.99));
      p.roundLateP99.push_back(Percentile(f.lateUs, 0.99));
      for (auto [from, to] :
           {std::pair{&f.gapUs, &p.all.gapUs}, std::pair{&f.afterZeroUs, &p.all.afterZeroUs},
            std::pair{&f.lateUs, &p.all.lateUs}}) {
        to->insert(to->end(), from->begin(), from->end());
      }
    }
  }
  window.IntervalExponential(false);
  const auto range = [](const std::vector<double>& v) {
    char text[32] = "-";
    if (!v.empty())
      std::snprintf(text, sizeof text, "%.0f-%.0f", Min(v), Max(v));
    return std::string(text);
  };
  std::printf("%-16s %6s %8s %8s %12s %10s %8s %8s %12s %9s\n", "way", "recv", "gap p50", "gap p99",
              "p99 by rnd", "after-0 50", "late p50", "late p99", "p99 by rnd", "late max");
  for (int way = 0; way < kWays; ++way) {
    const Pooled& p = pooled[way];
    std::printf("%-16s %6lld %8.1f %8.1f %12s %10.1f %8.1f %8.1f %12s %9.0f\n", names[way],
                static_cast<long long>(p.received), Percentile(p.all.gapUs, 0.5),
                Percentile(p.all.gapUs, 0.99), range(p.roundGapP99).c_str(),
                Percentile(p.all.afterZeroUs, 0.5), Percentile(p.all.lateUs, 0.5),
                Percentile(p.all.lateUs, 0.99), range(p.roundLateP99).c_str(), Max(p.all.lateUs));
    if (p.unpaired > 0)
      std::printf("  %d round(s) of %s left out: datagrams missing\n", p.unpaired, names[way]);
  }
  const double ratio = Percentile(pooled[WindowDrawn].all.lateUs, 0.99) /
                       Percentile(pooled[LoopDrawn].all.lateUs, 0.99);
  std::printf(
      "seed %.0f, %d interleaved rounds, figures in us pooled over the rounds. gap: |gap - its\n"
      "interval|; after-0: the gaps that follow a gap of 0 ms; late: each send behind its chained\n"
      "whole-ms deadline, the earliest send of a run counted as on time. window drawn / bare loop\n"
      "drawn, late p99: %.2f (goal <= 1.5).\n",
      seed, rounds, ratio);
}

// --- A real link: a veth pair to a peer namespace of the bench's own -----------------------------

using tolvex::veth::InNamespace;
using tolvex::veth::Link;
using tolvex::veth::PeerReceiver;

bool PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

// The peer's receiving on the other processor (RPS on the peer's end of the pair), so the sending
// core does not also do the peer's work, as with a separate host. sysfs shows a namespace's devices
// only when mounted from inside it. Empty on success, else why not (a user namespace may not).
std::string SteerPeerReceiving(const Link& link, int cpu) {
  const QString command =
      QStringLiteral(
          "mount -t sysfs sysfs /sys && echo %1 > /sys/class/net/%2/queues/rx-0/rps_cpus")
          .arg(1 << cpu, 0, 16)
          .arg(QString::fromLatin1(Link::kPeerName));
  return link.Tool(QStringLiteral("unshare"),
                   {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), command},
                   /*peer=*/true);
}

// A link as the scenario needs it, with its peer's receiving on processor 1 and a receiver there
// whose thread runs on processor 1 too; this (the GUI) thread is left on processor 0. Nothing when
// the system refused, after saying why.
struct PeerSide {
  std::unique_ptr<Link> link;
  std::unique_ptr<PeerReceiver> receiver;
};
PeerSide MakePeerSide(const tolvex::veth::Shape& shape) {
  PeerSide side;
  std::string why;
  side.link = Link::Make(shape, why);
  if (!side.link) {
    std::printf("no link: %s\n", why.c_str());
    return side;
  }
  if (const std::string steer = SteerPeerReceiving(*side.link, 1); !steer.empty())
    std::printf("the peer's receiving stays on the sending core (%s)\n", steer.c_str());
  // The receiver's thread inherits the affinity of the thread that starts it.
  PinTo(1);
  side.receiver = side.link->MakeReceiver({}, /*keepSizes=*/false);
  PinTo(0);
  if (!side.receiver) {
    std::printf("no receiving socket at the peer\n");
    side.link.reset();
  }
  return side;
}

// Datagrams that reached the peer's socket: read, or dropped there for a full buffer. Read once
// nothing has arrived for 30 ms (2 s at most), so what is still on its way lands first.
std::int64_t Arrived(const PeerReceiver& receiver) {
  const auto end = Clock::now() + 2s;
  std::int64_t last = -1;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(30ms);
    const std::int64_t now = receiver.Count() + receiver.Dropped();
    if (now == last)
      break;
    last = now;
  }
  return last;
}

// (a) Interval 0, Constant 8 bytes, no qdisc: the window against a blocking loop of 64-segment
// offloaded sends over the same link, and against the same loop with batches of one full-size
// frame (the largest the window offloads toward another host), datagrams counted where they
// arrive. The three take turns, each round starting with the next.
void LinkFullSpeed(Window& window, bool quick) {
  const int frameSegments = tolvex::SegmentOffload::SegmentsInOneFrame(8, /*ipv6=*/false);
  std::printf(
      "\n-- (a) no qdisc, interval 0, Constant 8 bytes: the window against a blocking loop of "
      "%d-segment\nUDP_SEGMENT sends, and of %d-segment ones (one full-size frame) --\n",
      RawSender::kSegments, frameSegments);
  PeerSide side = MakePeerSide({});
  if (!side.link)
    return;
  PeerReceiver& receiver = *side.receiver;
  const int rounds = quick ? 3 : 7;
  const auto slice = quick ? 600ms : 2000ms;
  window.SetRemoteHost(Link::kPeer);
  window.SetRemotePort(receiver.Port());
  window.SizeUniform(false);
  enum Way { Win, Loop, Frame, kWays };
  const char* names[kWays] = {"window", "64 loop", "frame loop"};
  std::vector<double> arrived[kWays];
  std::vector<double> sent[kWays];
  std::vector<double> ratio;       // arrivals, window / 64-segment loop, same round
  std::vector<double> frameRatio;  // arrivals, window / one-frame loop, same round
  std::int64_t failed = 0;
  QString lampTip;
  const qsizetype messages0 = window.Messages().size();
  std::printf("%-6s %-11s %10s %10s %10s %10s %10s %10s %8s %8s\n", "round", "first", "win sent/s",
              "win arr/s", "64 sent/s", "64 arr/s", "fr sent/s", "fr arr/s", "arr w/64",
              "arr w/fr");
  for (int round = 0; round < rounds; ++round) {
    double sentPerSecond[kWays] = {NAN, NAN, NAN};
    double arrivedPerSecond[kWays] = {NAN, NAN, NAN};
    for (int k = 0; k < kWays; ++k) {
      const int way = (round + k) % kWays;
      const std::int64_t before = Arrived(receiver);
      double seconds = 0;
      std::int64_t count = 0;
      if (way == Win) {
        const Window::Run run = window.Send(0, -1, slice + 5000ms, slice);
        seconds = run.seconds;
        count = run.sent;
        failed += run.failed;
        lampTip = run.lampTip;
      } else {
        RawSender sender(receiver.Port(), Link::kPeer);
        const auto t0 = Clock::now();
        count = RawOffloadLoop(sender, slice, way == Loop ? RawSender::kSegments : frameSegments);
        seconds = SecondsSince(t0);
      }
      sentPerSecond[way] = static_cast<double>(count) / seconds;
      arrivedPerSecond[way] = static_cast<double>(Arrived(receiver) - before) / seconds;
    }
    for (int way = 0; way < kWays; ++way) {
      sent[way].push_back(sentPerSecond[way]);
      arrived[way].push_back(arrivedPerSecond[way]);
    }
    ratio.push_back(arrivedPerSecond[Win] / arrivedPerSecond[Loop]);
    frameRatio.push_back(arrivedPerSecond[Win] / arrivedPerSecond[Frame]);
    std::printf("%-6d %-11s %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f %8.3f %8.3f\n", round + 1,
                names[round % kWays], sentPerSecond[Win], arrivedPerSecond[Win],
                sentPerSecond[Loop], arrivedPerSecond[Loop], sentPerSecond[Frame],
                arrivedPerSecond[Frame], ratio.back(), frameRatio.back());
    std::fflush(stdout);
  }
  std::printf("%-6s %-11s %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f %8.3f %8.3f\n", "median", "",
              Median(sent[Win]), Median(arrived[Win]), Median(sent[Loop]), Median(arrived[Loop]),
              Median(sent[Frame]), Median(arrived[Frame]), Median(ratio), Median(frameRatio));
  std::printf(
      "arr w/64 over %d rounds: min %.3f, max %.3f (goal >= 0.9); arr w/fr: min %.3f, max %.3f.\n"
      "sent: each sender's own count; arr: read, or dropped for a full buffer at the peer's "
      "socket\n(what the peer's backlog dropped before it is in sent only).\nFailed ticks %lld, "
      "messages %lld, the lamp's tooltip at the last End: \"%s\"\n",
      rounds, Min(ratio), Max(ratio), Min(frameRatio), Max(frameRatio),
      static_cast<long long>(failed), static_cast<long long>(window.Messages().size() - messages0),
      lampTip.toUtf8().constData());
}

// (b) A 50 Mbit/s tbf: 3000 x 1400 bytes at interval 0, from the Start click to the last arrival,
// against the link's own time for them and a blocking sendto loop of the same datagrams.
void LinkSlow(Window& window, bool quick) {
  constexpr std::int32_t kRateKbit = 50'000;
  constexpr std::int64_t kTotal = 3000;
  constexpr int kBytes = 1400;
  // What tbf counts of each: the payload and the UDP, IPv4 and Ethernet headers.
  const double linkSeconds =
      static_cast<double>(kTotal) * (kBytes + 8 + 20 + 14) * 8 / (kRateKbit * 1000.0);
  std::printf(
      "\n-- (b) tbf %d Mbit/s: %lld x %d bytes at interval 0, Start to the last arrival, against "
      "the link's own %.3f s --\n",
      kRateKbit / 1000, static_cast<long long>(kTotal), kBytes, linkSeconds);
  PeerSide side = MakePeerSide({.rateKbit = kRateKbit});
  if (!side.link)
    return;
  PeerReceiver& receiver = *side.receiver;
  const int rounds = quick ? 3 : 5;
  window.SetRemoteHost(Link::kPeer);
  window.SetRemotePort(receiver.Port());
  window.SizeConstant(kBytes);
  enum Way { Win, Loop, kWays };
  const char* names[kWays] = {"window", "sendto loop"};
  std::vector<double> ratio[kWays];
  std::int64_t arrived[kWays] = {0, 0};
  std::int64_t failed = 0;
  int gaveUp = 0;
  const qsizetype messages0 = window.Messages().size();
  std::printf("%-6s %-12s %10s %10s %10s %10s %10s %10s\n", "round", "first", "win s", "win recv",
              "loop s", "loop recv", "win/link", "loop/link");
  for (int round = 0; round < rounds; ++round) {
    double seconds[kWays] = {NAN, NAN};
    std::int64_t received[kWays] = {0, 0};
    for (int k = 0; k < kWays; ++k) {
      const int way = (round + k) % kWays;
      const std::int64_t before = Arrived(receiver);
      const auto t0 = Clock::now();
      if (way == Win) {
        const Window::Run run = window.Send(0, kTotal, 30s);
        failed += run.failed;
        gaveUp += run.gaveUp ? 1 : 0;
      } else {
        RawSender sender(receiver.Port(), Link::kPeer);
        for (std::int64_t i = 0; i < kTotal; ++i)
          sender.Send(kBytes);
      }
      if (way == Win) {
        // The run's last datagrams may still wait for the link when it stops: the window sends
        // them as its event loop turns, so it turns (bounded) until they have arrived.
        QTimer wake;
        wake.start(5);
        const auto until = Clock::now() + 10s;
        // Counted at once, not through Arrived, which sleeps while no event is handled.
        while (receiver.Count() + receiver.Dropped() < before + kTotal && Clock::now() < until)
          QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      }
      receiver.WaitFor(before + kTotal, 1000);
      received[way] = Arrived(receiver) - before;
      seconds[way] = std::chrono::duration<double>(receiver.LastArrival() - t0).count();
      arrived[way] += received[way];
    }
    for (int way = 0; way < kWays; ++way)
      ratio[way].push_back(seconds[way] / linkSeconds);
    std::printf("%-6d %-12s %10.3f %10lld %10.3f %10lld %10.3f %10.3f\n", round + 1,
                names[round % kWays], seconds[Win], static_cast<long long>(received[Win]),
                seconds[Loop], static_cast<long long>(received[Loop]), ratio[Win].back(),
                ratio[Loop].back());
    std::fflush(stdout);
  }
  std::printf("%-6s %-12s %10s %10s %10s %10s %10.3f %10.3f   goal: win/link <= 1.1\n", "median",
              "", "", "", "", "", Median(ratio[Win]), Median(ratio[Loop]));
  std::printf(
      "received over %d rounds: window %lld, sendto loop %lld of %lld each (goal: all). Runs that "
      "did not end by\nthemselves: %d. Failed ticks %lld, messages %lld.\n",
      rounds, static_cast<long long>(arrived[Win]), static_cast<long long>(arrived[Loop]),
      static_cast<long long>(kTotal * rounds), gaveUp, static_cast<long long>(failed),
      static_cast<long long>(window.Messages().size() - messages0));
  window.SizeUniform(false);
}

// (c) Interval 0, Constant 8 bytes, no qdisc: the window toward a port nobody listens on at the
// peer, against the same run toward a listener there and a plain sendto loop to the closed port.
void LinkNobody(Window& window, bool quick) {
  std::printf(
      "\n-- (c) no qdisc, interval 0, Constant 8 bytes: nobody listening at the peer, against a "
      "listener there and a sendto loop --\n");
  PeerSide side = MakePeerSide({});
  if (!side.link)
    return;
  PeerReceiver& receiver = *side.receiver;
  std::uint16_t closed = 0;
  {
    const InNamespace at(side.link->PeerNamespace());
    closed = ClosedPort();
  }
  const auto noPorts = [&] {
    const InNamespace at(side.link->PeerNamespace());
    return tolvex::bench::UdpCounter("NoPorts", "/proc/thread-self/net/snmp");
  };
  const int rounds = quick ? 3 : 7;
  const auto slice = quick ? 600ms : 2000ms;
  window.SetRemoteHost(Link::kPeer);
  window.SizeUniform(false);
  enum Way { Listener, Nobody, Sendto, kWays };
  const char* names[kWays] = {"window, listener", "window, nobody", "sendto, nobody"};
  std::vector<double> rate[kWays];
  std::vector<double> nobodyNoPorts;
  std::vector<double> toListener;
  std::vector<double> toSendto;
  std::int64_t failed = 0;
  QString lampTip;
  const qsizetype messages0 = window.Messages().size();
  std::printf("%-6s %-18s %12s %12s %12s %12s %9s %9s\n", "round", "first", "listener/s",
              "nobody/s", "(NoPorts/s)", "sendto/s", "nob/list", "nob/sto");
  for (int round = 0; round < rounds; ++round) {
    double perSecond[kWays] = {NAN, NAN, NAN};
    for (int k = 0; k < kWays; ++k) {
      const int way = (round + k) % kWays;
      const std::int64_t noPorts0 = noPorts();
      if (way == Sendto) {
        RawSender sender(closed, Link::kPeer);
        const auto t0 = Clock::now();
        const std::int64_t count = RawLoop(sender, slice);
        perSecond[way] = static_cast<double>(count) / SecondsSince(t0);
      } else {
        window.SetRemotePort(way == Listener ? receiver.Port() : closed);
        const Window::Run run = window.Send(0, -1, slice + 5000ms, slice);
        perSecond[way] = static_cast<double>(run.sent) / run.seconds;
        failed += run.failed;
        if (way == Nobody) {
          lampTip = run.lampTip;
          std::this_thread::sleep_for(50ms);
          nobodyNoPorts.push_back(static_cast<double>(noPorts() - noPorts0) / run.seconds);
        }
      }
    }
    for (int way = 0; way < kWays; ++way)
      rate[way].push_back(perSecond[way]);
    toListener.push_back(perSecond[Nobody] / perSecond[Listener]);
    toSendto.push_back(perSecond[Nobody] / perSecond[Sendto]);
    std::printf("%-6d %-18s %12.0f %12.0f %12.0f %12.0f %9.3f %9.3f\n", round + 1,
                names[round % kWays], perSecond[Listener], perSecond[Nobody], nobodyNoPorts.back(),
                perSecond[Sendto], toListener.back(), toSendto.back());
    std::fflush(stdout);
  }
  std::printf("%-6s %-18s %12.0f %12.0f %12.0f %12.0f %9.3f %9.3f\n", "median", "",
              Median(rate[Listener]), Median(rate[Nobody]), Median(nobodyNoPorts),
              Median(rate[Sendto]), Median(toListener), Median(toSendto));
  std::printf(
      "nob/list over %d rounds: min %.3f, max %.3f (goal >= 0.9); nob/sto: min %.3f, max %.3f "
      "(goal >= 1.5).\nDatagrams sent per second by each sender's own count; NoPorts: the peer's "
      "kernel count of datagrams\nfor the closed port (an offloaded batch counts once). Failed "
      "ticks %lld, messages %lld, the lamp's\ntooltip at the last End toward nobody: \"%s\"\n",
      rounds, Min(toListener), Max(toListener), Min(toSendto), Max(toSendto),
      static_cast<long long>(failed), static_cast<long long>(window.Messages().size() - messages0),
      lampTip.toUtf8().constData());
}

// (d) End while the run waits for a slow link: 65,507-byte datagrams at interval 0 over 1 Mbit/s
// (half a second each), End clicked 2 s in, from the click to the timer off.
void LinkEndDuringWait(Window& window, bool quick) {
  std::printf(
      "\n-- (d) tbf 1 Mbit/s, 65507 bytes at interval 0, unlimited: End clicked while the run "
      "waits for the link --\n");
  PeerSide side = MakePeerSide({.rateKbit = 1000, .queueBytes = 256 * 1024});
  if (!side.link)
    return;
  window.SetRemoteHost(Link::kPeer);
  window.SetRemotePort(side.receiver->Port());
  window.SizeConstant(65507);
  const int rounds = quick ? 3 : 7;
  std::vector<double> endUs;
  std::int64_t failed = 0;
  int noEnd = 0;
  const qsizetype messages0 = window.Messages().size();
  for (int round = 0; round < rounds; ++round) {
    const Window::Run run = window.Send(0, -1, 10s, 2000ms);
    failed += run.failed;
    if (run.endDelayUs)
      endUs.push_back(*run.endDelayUs);
    else
      ++noEnd;
  }
  std::printf(
      "End clicked (mouse press and release posted) to the timer off, %zu rounds: median %.0f us, "
      "max %.0f us (goal <= 50 ms).\nRounds without a measured End: %d. Failed ticks %lld, "
      "messages %lld.\n",
      endUs.size(), endUs.empty() ? NAN : Median(endUs), endUs.empty() ? NAN : Max(endUs), noEnd,
      static_cast<long long>(failed), static_cast<long long>(window.Messages().size() - messages0));
}

// The window toward the far end of a veth pair, as toward another host: full speed, a slow link,
// and nobody listening. The loopback receiver's port and host are put back afterwards.
void LinkScenario(Window& window, Receiver& loopback, bool quick) {
  std::printf("\n== A real link: a veth pair to a namespace of the bench's own ==\n");
  if (!tolvex::veth::Refusal().empty()) {
    std::printf("skipped: %s\n", tolvex::veth::Refusal().c_str());
    return;
  }
  cpu_set_t all;
  ::pthread_getaffinity_np(::pthread_self(), sizeof all, &all);
  if (!CPU_ISSET(0, &all) || !CPU_ISSET(1, &all))
    std::printf("processors 0 and 1 are not both ours: the peer's work shares the sender's core\n");
  LinkFullSpeed(window, quick);
  LinkSlow(window, quick);
  LinkNobody(window, quick);
  LinkEndDuringWait(window, quick);
  ::pthread_setaffinity_np(::pthread_self(), sizeof all, &all);
  window.SetRemoteHost("127.0.0.1");
  window.SetRemotePort(loopback.Port());
}

// --- A link blip: the veth link down for 5 s under an unlimited run, nobody touching the window
// ---

// Runs ip with arguments from the calling thread, in the peer namespace where asked, without Qt
// (the GUI thread goes on sending meanwhile). Empty on success, else why not. Waits 10 s at most.
std::string Ip(const Link& link, bool atPeer, std::vector<std::string> arguments) {
  std::optional<InNamespace> at;
  if (atPeer) {
    at.emplace(link.PeerNamespace());
    if (!at->Entered())
      return "cannot enter the peer namespace";
  }
  arguments.insert(arguments.begin(), "ip");
  std::vector<char*> argv;
  for (std::string& a : arguments)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int refused = ::posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ);
      refused != 0)
    return std::string("cannot start ip: ") + std::strerror(refused);
  int status = 0;
  const auto until = Clock::now() + 10s;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return "ip did not finish in 10 s";
    }
    std::this_thread::sleep_for(200us);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "ip " + arguments.back() + " failed";
  return {};
}

// What ip prints, from this (the GUI) thread, for the notes under the table.
std::string IpShows(const Link& link, bool atPeer, const QStringList& arguments) {
  const InNamespace at(atPeer ? link.PeerNamespace() : -1);
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral("ip"), arguments);
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(1000);
    return "(ip did not finish)";
  }
  return QString::fromLocal8Bit(process.readAll()).trimmed().toStdString();
}

// When the link went down and came up, each as the ip command was started and as it returned.
struct BlipMarks {
  Clock::time_point downAsked;
  Clock::time_point downDone;
  Clock::time_point upAsked;
  Clock::time_point upDone;
  std::string why;  // a command that failed
};

// What one round of a case measured.
struct BlipRound {
  double rate = NAN;         // datagrams/s before the blip
  double blip = NAN;         // s, down asked to up done
  double lost = NAN;         // s of traffic lost over the measured span
  double resumeMs = NAN;     // up asked to the first arrival after it
  double lostAfterUp = NAN;  // s of the lost traffic that fell after the up was asked
  double gapMs = NAN;        // the longest gap between arrivals after the first one past the up
  std::int64_t during = 0;   // arrivals while the link was down
  std::int64_t failed = 0;
  std::int64_t boxes = 0;
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The figures from the arrival times: the steady rate over [from, down asked), by the spacing of
// its first and last arrival (exact for an even pace, whatever the edges cut); the traffic lost
// over [from, to) in seconds at that rate; and the first arrival after the up was asked.
BlipRound Figures(const std::vector<Clock::time_point>& arrivals, const BlipMarks& marks,
                  Clock::time_point from, Clock::time_point to) {
  BlipRound round;
  std::vector<Clock::time_point> steady;
  std::int64_t inSpan = 0;
  std::int64_t afterUp = 0;
  Clock::time_point last{};
  for (const Clock::time_point t : arrivals) {
    if (t >= from && t < marks.downAsked)
      steady.push_back(t);
    if (t >= from && t < to)
      ++inSpan;
    if (t >= marks.downDone && t < marks.upAsked)
      ++round.during;
    if (t >= marks.upAsked && t < to)
      ++afterUp;
    if (t >= marks.upAsked && std::isnan(round.resumeMs))
      round.resumeMs = Seconds(t - marks.upAsked) * 1e3;
    else if (t >= marks.upAsked && t < to)
      round.gapMs = std::max(std::isnan(round.gapMs) ? 0.0 : round.gapMs, Seconds(t - last) * 1e3);
    last = t;
  }
  if (steady.size() >= 2) {
    round.rate = static_cast<double>(steady.size() - 1) / Seconds(steady.back() - steady.front());
    round.lost = Seconds(to - from) - static_cast<double>(inSpan) / round.rate;
    round.lostAfterUp = Seconds(to - marks.upAsked) - static_cast<double>(afterUp) / round.rate;
  }
  round.blip = Seconds(marks.upDone - marks.downAsked);
  return round;
}

// How long the kernel waits between address resolution probes on our end of the link, in ms.
std::string RetransMs() {
  std::ifstream file(std::string("/proc/sys/net/ipv4/neigh/") + Link::kLocalName +
                     "/retrans_time_ms");
  std::string ms;
  file >> ms;
  return ms.empty() ? "unknown" : ms;
}

enum class BlipCase { OurEnd, OurEndStatic, FarEnd, FarEndResolved };

// One case at one interval: rounds of an unlimited run of Constant 64-byte datagrams at ms toward a
// receiver at the peer, a fresh link each round. steady s into the run the link goes down, blip
// later it comes up, and the run goes on for after s more before End is clicked.
void BlipCaseRounds(Window& window, BlipCase which, std::int32_t ms, int rounds) {
  const auto steady = 3s;
  const auto blip = 5s;
  const auto after = 4s;
  // Counted from 1 s into the run (the first resolution and the start are behind it) to 0.5 s
  // before End.
  const auto warmUp = 1s;
  const char* name = which == BlipCase::OurEnd         ? "our end down"
                     : which == BlipCase::OurEndStatic ? "our end down, static"
                     : which == BlipCase::FarEnd       ? "far end down"
                                                       : "far end down, arp";
  std::vector<double> lost;
  std::vector<double> resume;
  std::vector<double> excess;  // lost less the blip itself
  std::string firstBox;
  std::string tipDuring;
  std::string tipAtEnd;
  std::string neighbour;
  std::string retrans;
  for (int r = 0; r < rounds; ++r) {
    std::string why;
    const std::unique_ptr<Link> link = Link::Make({}, why);
    if (!link) {
      std::printf("no link: %s\n", why.c_str());
      return;
    }
    if (which == BlipCase::FarEndResolved) {
      // Neighbours found by address resolution, as on a network nobody set up by hand.
      why = Ip(*link, false, {"neigh", "del", Link::kPeer, "dev", Link::kLocalName});
      if (why.empty())
        why = Ip(*link, true, {"neigh", "del", Link::kLocal, "dev", Link::kPeerName});
      if (!why.empty()) {
        std::printf("the permanent neighbours stay: %s\n", why.c_str());
        return;
      }
    }
    // It times each arrival on steady_clock, as the bench takes its own marks.
    const std::unique_ptr<PeerReceiver> log = link->MakeReceiver({}, false, /*keepTimes=*/true);
    if (!log) {
      std::printf("no receiving socket at the peer\n");
      return;
    }
    window.SetRemoteHost(Link::kPeer);
    window.SetRemotePort(log->Port());
    window.SizeConstant(64);
    const bool atPeer = which == BlipCase::FarEnd || which == BlipCase::FarEndResolved;
    const std::string device = atPeer ? Link::kPeerName : Link::kLocalName;

    BlipMarks marks;
    const Clock::time_point t0 = Clock::now();
    std::thread blipper([&] {
      std::this_thread::sleep_until(t0 + steady);
      marks.downAsked = Clock::now();
      marks.why = Ip(*link, atPeer, {"link", "set", device, "down"});
      marks.downDone = Clock::now();
      std::this_thread::sleep_until(marks.downAsked + blip);
      marks.upAsked = Clock::now();
      if (std::string up = Ip(*link, atPeer, {"link", "set", device, "up"}); !up.empty())
        marks.why += up;
      if (which == BlipCase::OurEndStatic) {
        marks.why += Ip(*link, false,
                        {"neigh", "replace", Link::kPeer, "lladdr", Link::kPeerMac, "dev",
                         Link::kLocalName, "nud", "permanent"});
      }
      marks.upDone = Clock::now();
    });
    QObject context;
    // Precise: a coarse timer this long may fire some 5 % off, after the up.
    QTimer::singleShot(steady + blip - 200ms, Qt::PreciseTimer, &context,
                       [&] { tipDuring = window.LampTip().toStdString(); });
    const qsizetype boxes0 = window.Messages().size();
    const Window::Run run = window.Send(ms, -1, steady + blip + after + 10s, steady + blip + after);
    blipper.join();
    std::this_thread::sleep_for(50ms);  // the last datagrams land
    if (!marks.why.empty()) {
      std::printf("the link did not go down and up: %s\n", marks.why.c_str());
      return;
    }
    BlipRound round =
        Figures(log->Arrivals(), marks, t0 + warmUp, t0 + steady + blip + after - 500ms);
    round.failed = run.failed;
    round.boxes = window.Messages().size() - boxes0;
    if (round.boxes > 0 && firstBox.empty())
      firstBox = window.Messages()[boxes0].toStdString();
    tipAtEnd = run.lampTip.toStdString();
    if (r == 0) {
      retrans = RetransMs();
      neighbour = IpShows(
          *link, false,
          {QStringLiteral("neigh"), QStringLiteral("show"), QString::fromLatin1(Link::kPeer)});
    }
    lost.push_back(round.lost);
    resume.push_back(round.resumeMs);
    excess.push_back(round.lost - round.blip);
    const double ticksPerSecond = static_cast<double>(run.sent + run.failed) / run.seconds;
    const double ipMs =
        std::max(Seconds(marks.downDone - marks.downAsked), Seconds(marks.upDone - marks.upAsked)) *
        1e3;
    std::printf(
        "%-20s %3d %5d %8.1f %8.1f %6.0f %7.3f %7.3f %7.3f %7.3f %9.1f %7.1f %6lld %6lld %5lld%s\n",
        name, ms, r + 1, ticksPerSecond, round.rate, ipMs, round.blip, round.lost,
        round.lost - round.blip, round.lostAfterUp, round.resumeMs, round.gapMs,
        static_cast<long long>(round.during), static_cast<long long>(round.failed),
        static_cast<long long>(round.boxes), run.gaveUp ? "  (did not end)" : "");
    std::fflush(stdout);
  }
  std::printf("%-20s %3d %5s %8s %8s %6s %7s %7.3f %7.3f %7s %9.1f   median; - blip: max %.3f%s\n",
              name, ms, "med", "", "", "", "", Median(lost), Median(excess), "", Median(resume),
              Max(excess),
              which == BlipCase::FarEndResolved || which == BlipCase::OurEnd
                  ? " (goal <= 0.1, + 1 s should an ARP probe go unanswered)"
                  : " (goal <= 0.1)");
  std::printf(
      "  box: %s\n  lamp 0.2 s before the up: %s\n  lamp at End: %s\n  neighbour %s "
      "after the first round: %s (retrans_time_ms %s)\n",
      firstBox.empty() ? "(none)" : firstBox.c_str(), tipDuring.c_str(), tipAtEnd.c_str(),
      Link::kPeer, neighbour.empty() ? "(none)" : neighbour.c_str(), retrans.c_str());
  std::fflush(stdout);
}

// A 5 s blip of the link should cost an unlimited run its own 5 s of traffic and no more, with
// nobody touching the window. Our own end down (sends fail), the far end down (datagrams leave and
// are lost) with permanent neighbours and with neighbours found by resolution.
void BlipScenario(Window& window, Receiver& loopback, bool quick) {
  std::printf("\n== A link blip: the veth link down for 5 s under an unlimited run ==\n");
  if (!tolvex::veth::Refusal().empty()) {
    std::printf("skipped: %s\n", tolvex::veth::Refusal().c_str());
    return;
  }
  const int rounds = quick ? 1 : 5;
  std::printf("%-20s %3s %5s %8s %8s %6s %7s %7s %7s %7s %9s %7s %6s %6s %5s\n", "case", "ms",
              "round", "ticks/s", "rate/s", "ip ms", "blip s", "lost s", "- blip", "l. up",
              "resume ms", "gap ms", "during", "failed", "boxes");
  for (const std::int32_t ms : {1, 10}) {
    for (const BlipCase which :
         {BlipCase::OurEnd, BlipCase::OurEndStatic, BlipCase::FarEnd, BlipCase::FarEndResolved})
      BlipCaseRounds(window, which, ms, rounds);
  }
  std::printf(
      "Constant 64-byte datagrams, unlimited; each round on a fresh link, down 3 s into the run "
      "for 5 s, End\n4 s after the up. ticks/s: the run's ticks (sent and failed) over the run; "
      "rate: arrivals/s at the\npeer before the blip; ip ms: the longer of the down and up "
      "commands; blip: the down command started\nto the up command done; lost: the span from 1 s "
      "into the run to 0.5 s before End, less its arrivals\nat the steady rate; - blip: lost less "
      "the blip; l. up: of lost, what fell after the up was asked;\nresume: the up command "
      "started to the first arrival; gap: the longest gap between arrivals after\nthat; during: "
      "arrivals while the link was down (goal 0); failed: the run's failed ticks; boxes:\n"
      "messages the window showed (captured, none held open). far end down, arp: no permanent "
      "neighbours,\nso the kernel resolves them. our end down: its own down takes the permanent "
      "neighbours with it, so\nthe kernel resolves the far end again after the up; our end down, "
      "static: the far end's entry is set\nagain as soon as the up command has returned.\n");
  window.SizeUniform(false);
  window.SetRemoteHost("127.0.0.1");
  window.SetRemotePort(loopback.Port());
}
}  // namespace

int main(int argc, char** argv) {
  tolvex::bench::Scenarios run;
  if (!tolvex::bench::ParseScenarios(argc, argv, run))
    return 2;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does (app/main.cpp), so this measures the event loop it runs on.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
    qputenv("QT_NO_GLIB", "1");

  // First, while the process has one thread: with link, a network namespace of its own for every
  // scenario, so nothing goes beyond it.
  const bool ownNetwork = (run.link || run.blip) && tolvex::veth::EnterPrivateNetwork().empty();
  QApplication app(argc, argv);
  if (ownNetwork) {
    // A new namespace's loopback starts down.
    const std::string lo =
        tolvex::veth::RunTool(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"),
                                                     QStringLiteral("lo"), QStringLiteral("up")});
    if (!lo.empty())
      std::printf("%s\n", lo.c_str());
  }
  const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  std::printf(
      "platform %s, event dispatcher %s, QT_NO_GLIB=%s\n",
      QGuiApplication::platformName().toUtf8().constData(),
      dispatcher != nullptr ? dispatcher->metaObject()->className() : "none",
      qEnvironmentVariableIsSet("QT_NO_GLIB") ? qgetenv("QT_NO_GLIB").constData() : "(unset)");
  Receiver receiver;
  Window window(receiver.Port());
  if (run.rate)
    RateScenario(window, receiver, run.quick);
  if (run.zero)
    ZeroScenario(window, receiver, run.quick);
  if (run.cpu)
    CpuScenario(window, receiver, run.quick);
  if (run.closed)
    ClosedScenario(window, receiver, run.quick);
  if (run.spin)
    SpinScenario(window, receiver, run.quick, run.spinMs, run.nobody);
  if (run.drawn)
    DrawnScenario(window, receiver, run.quick);
  if (run.link)
    LinkScenario(window, receiver, run.quick);
  if (run.blip)
    BlipScenario(window, receiver, run.quick);
  if (!window.Messages().isEmpty()) {
    std::printf("\nthe window showed %lld message(s), first: %s\n",
                static_cast<long long>(window.Messages().size()),
                window.Messages().first().toUtf8().constData());
  }
  return 0;
}
