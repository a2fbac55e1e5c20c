// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/host_resolver.h"

#include <QHostInfo>
#include <QObject>
#include <QString>

#include "traffic/error.h"

namespace tolvex {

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

}  // namespace tolvex
