// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "endpoint/udp_endpoint.h"

namespace tolvex {

// A resolver that answers only when the test says so, from the names it was told; a name in
// silent fails as a name server that does not answer; any other name is unknown. Lets tests hold a
// lookup pending without a network.
class FakeResolver final : public HostResolver {
 public:
  void Lookup(const QString& name, Done done) override {
    asked.push_back(name);
    pending_.emplace_back(name, std::move(done));
    if (answerAtOnce)
      AnswerAll();
  }

  // Answers every lookup asked so far, in order.
  void AnswerAll() {
    auto waiting = std::exchange(pending_, {});
    for (auto& [name, done] : waiting) {
      const auto known = names.find(name);
      if (known != names.end())
        done(LookupAnswer{{known->second}, false});
      else
        done(LookupAnswer{{}, silent.contains(name)});
    }
  }
  [[nodiscard]] std::size_t Pending() const { return pending_.size(); }

  std::map<QString, QHostAddress> names;
  std::set<QString> silent;
  std::vector<QString> asked;
  bool answerAtOnce = false;

 private:
  std::vector<std::pair<QString, Done>> pending_;
};

}  // namespace tolvex
