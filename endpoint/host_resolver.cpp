// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/host_resolver.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <mutex>
#include <thread>
#include <utility>

#include "traffic/error.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace tolvex {
namespace {

// getaddrinfo, which may block for as long as the name servers take.
LookupAnswer Resolve(const QByteArray& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
  LookupAnswer answer;
  if (result != 0) {
    // Only "no such name" is an answer; anything else (no answer in time, SERVFAIL, no memory) may
    // go away.
    answer.temporary = result != EAI_NONAME
#ifdef EAI_NODATA
                       && result != EAI_NODATA
#endif
                       && result != EAI_FAIL;
    return answer;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) {
      const QHostAddress address(a->ai_addr);
      if (!answer.addresses.contains(address))
        answer.addresses.append(address);
    }
  }
  ::freeaddrinfo(found);
  return answer;
}

}  // namespace

struct SystemHostResolver::Shared {
  std::mutex mutex;
  QObject* context = nullptr;  // null once the resolver is gone
  int pending = 0;
};

SystemHostResolver::SystemHostResolver()
    : context_(std::make_unique<QObject>()), shared_(std::make_shared<Shared>()) {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  shared_->context = context_.get();
}

SystemHostResolver::~SystemHostResolver() {
  // Threads still looking up finish on their own and drop their answers; answers already posted
  // go with context_.
  const std::lock_guard lock(shared_->mutex);
  shared_->context = nullptr;
#ifdef _WIN32
  WSACleanup();
#endif
}

void SystemHostResolver::Lookup(const QString& name, Done done) {
  {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->pending >= kMostPending) {
      QMetaObject::invokeMethod(
          context_.get(),
          [done = std::move(done)] {
            done(LookupAnswer{{}, true});
          },
          Qt::QueuedConnection);
      return;
    }
    ++shared_->pending;
  }
  // International names go to the name servers in their ASCII form, as Qt's own lookup sends them.
  QByteArray ascii = QUrl::toAce(name);
  if (ascii.isEmpty())
    ascii = name.toUtf8();
  std::thread([shared = shared_, ascii = std::move(ascii), done = std::move(done)]() mutable {
    LookupAnswer answer = Resolve(ascii);
    const std::lock_guard lock(shared->mutex);
    --shared->pending;
    if (shared->context == nullptr)
      return;
    QMetaObject::invokeMethod(
        shared->context, [done = std::move(done), answer = std::move(answer)] { done(answer); },
        Qt::QueuedConnection);
  }).detach();
}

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

Destination FromAnswer(const std::string& host, const LookupAnswer& answer) {
  Destination d{Preferred(answer.addresses), 0, {}};
  if (!d.address.isNull())
    return d;
  if (answer.temporary) {
    d.number = errc::TryAgain;
    d.failure = "the name server did not answer for " + QuoteText(host);
  } else {
    d.number = errc::HostNotFound;
    d.failure = "host " + QuoteText(host) + " not found";
  }
  return d;
}

const Destination* HostAnswers::Find(const std::string& host, Clock::time_point now) const {
  const auto found = answers_.find(host);
  if (found == answers_.end())
    return nullptr;
  const Kept& kept = found->second;
  if (kept.destination.address.isNull() && now - kept.at >= failureKept_)
    return nullptr;
  return &kept.destination;
}

void HostAnswers::Remember(const std::string& host, const Destination& d, Clock::time_point now) {
  const auto found = answers_.find(host);
  if (found != answers_.end()) {
    found->second = Kept{d, now};
    return;
  }
  if (answers_.size() >= kMostNames) {
    answers_.erase(order_.front());
    order_.pop_front();
  }
  answers_.emplace(host, Kept{d, now});
  order_.push_back(host);
}

}  // namespace tolvex
