// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QList>
#include <QtGlobal>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>

class QObject;
class QString;

// Host names looked up in the background, and what an answer leads to.
namespace tolvex {

// Looks host names up without blocking the thread that asks.
class HostResolver {
 public:
  using Done = std::function<void(const QList<QHostAddress>& addresses)>;
  virtual ~HostResolver() = default;
  // Starts looking name up; done runs once, later, on the asking thread's event loop, with the
  // addresses found (none: the name is unknown). It may also run before Lookup returns.
  virtual void Lookup(const QString& name, Done done) = 0;
};

// The system's resolver, through Qt's lookup thread pool.
class SystemHostResolver final : public HostResolver {
 public:
  SystemHostResolver();
  ~SystemHostResolver() override;
  Q_DISABLE_COPY_MOVE(SystemHostResolver)
  void Lookup(const QString& name, Done done) override;

 private:
  // Answers for a resolver that is gone are dropped with it.
  std::unique_ptr<QObject> context_;
  std::set<int> pending_;  // lookup ids
};

// What a host text leads to: an address, or the reason there is none.
struct Destination {
  QHostAddress address;
  std::string failure;  // non-empty: no address; this is the message
};

// The answer to prefer: IPv4, as the host box is meant for IPv4 addresses and an IPv4 answer works
// on every socket; a v4-mapped address counts as IPv4.
QHostAddress Preferred(const QList<QHostAddress>& answers);

Destination FromAnswers(const std::string& host, const QList<QHostAddress>& answers);

// Enough for every name a person types in a session; past it the oldest answers are asked again.
constexpr std::size_t kMostCachedNames = 256;

}  // namespace tolvex
