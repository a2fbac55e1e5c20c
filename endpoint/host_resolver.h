// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QList>
#include <QtGlobal>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QObject;
class QString;

// Host names looked up in the background, what an answer leads to, and how long it is kept.
namespace tolvex {

// What a lookup found: addresses, or none because the name is unknown, or none because the name
// server did not answer (temporary: asking again later may work).
struct LookupAnswer {
  QList<QHostAddress> addresses;
  bool temporary = false;
};

// Looks host names up without blocking the thread that asks.
class HostResolver {
 public:
  using Done = std::function<void(const LookupAnswer& answer)>;
  virtual ~HostResolver() = default;
  // Starts looking name up; done runs once, later, on the asking thread's event loop. It may also
  // run before Lookup returns, and never runs once the resolver is gone.
  virtual void Lookup(const QString& name, Done done) = 0;
};

// The system's resolver (getaddrinfo), each lookup on a thread of its own that nobody waits for:
// a name server that never answers holds up neither the window nor the program's exit.
class SystemHostResolver final : public HostResolver {
 public:
  SystemHostResolver();
  ~SystemHostResolver() override;
  Q_DISABLE_COPY_MOVE(SystemHostResolver)
  void Lookup(const QString& name, Done done) override;

  // Lookups under way at once, at most; past it a lookup fails as a temporary failure.
  static constexpr int kMostPending = 16;

 private:
  struct Shared;
  std::unique_ptr<QObject> context_;  // answers are delivered through its thread's event loop
  std::shared_ptr<Shared> shared_;    // what the lookup threads and this resolver share
};

// What a host text leads to: an address, or the reason there is none.
struct Destination {
  QHostAddress address;
  int number = 0;       // why there is no address: 11001 unknown, 11002 no answer
  std::string failure;  // non-empty: no address; this is the message
};

// The answer to prefer: IPv4, as the host box is meant for IPv4 addresses and an IPv4 answer works
// on every socket; a v4-mapped address counts as IPv4.
QHostAddress Preferred(const QList<QHostAddress>& answers);

Destination FromAnswer(const std::string& host, const LookupAnswer& answer);

// Answers per name, in the order they came. Addresses are kept for the session; a failure only
// briefly, as resolvers keep negative answers, so a name that failed is asked again later.
class HostAnswers {
 public:
  using Clock = std::chrono::steady_clock;
  // Enough for every name a person types in a session; past it the oldest answers are asked again.
  static constexpr std::size_t kMostNames = 256;
  static constexpr std::chrono::milliseconds kFailureKept{5000};

  // The answer kept for host, or null when none is kept (never asked, forgotten, or expired).
  [[nodiscard]] const Destination* Find(const std::string& host, Clock::time_point now) const;
  void Remember(const std::string& host, const Destination& d, Clock::time_point now);
  void SetFailureKept(std::chrono::milliseconds kept) { failureKept_ = kept; }

 private:
  struct Kept {
    Destination destination;
    Clock::time_point at;  // when it came
  };
  std::map<std::string, Kept> answers_;
  std::deque<std::string> order_;
  std::chrono::milliseconds failureKept_ = kFailureKept;
};

}  // namespace tolvex
