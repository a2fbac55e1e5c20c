// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/local_port.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "traffic/error.h"

namespace tolvex {
namespace {

// The fall-back against ports said to be taken, no socket involved.
TEST(LocalPort, FallsBackToTheNextPortThenToOneTheSystemPicks) {
  // Each case gives the preferred port, the ports the bind callback reports taken, the port
  // expected, and whether the system's callback chose it.
  const struct {
    const char* name;
    std::int32_t preferred;
    std::set<std::int32_t> taken;
    std::int32_t port;
    std::vector<std::int32_t> tried;  // and found taken
    bool systemPicked;
  } cases[] = {
      {"free", 5000, {}, 5000, {}, false},
      {"next free", 5000, {5000}, 5001, {5000}, false},
      {"both taken", 5000, {5000, 5001}, 40000, {5000, 5001}, true},
      {"only the next taken", 5000, {5001}, 5000, {}, false},
      {"highest port free", 65535, {}, 65535, {}, false},
      // No port after 65535: straight to the system's choice.
      {"highest port taken", 65535, {65535}, 40000, {65535}, true},
      {"0 asks the system", 0, {}, 0, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int32_t> asked;
    // The fake system choice always answers 40000, so a port of 40000 shows that both tries
    // failed.
    const LocalBinding binding = BindFallingBack(
        c.preferred,
        [&](std::int32_t port) {
          asked.push_back(port);
          return !c.taken.contains(port);
        },
        [] { return 40000; });
    EXPECT_EQ(binding.port, c.port);
    EXPECT_EQ(binding.taken, c.tried);
    EXPECT_EQ(binding.systemPicked, c.systemPicked);
    // Every taken port is asked once, plus one successful ask unless the system picked: "next
    // free" asks 5000 then 5001, two asks.
    EXPECT_EQ(asked.size(), c.tried.size() + (c.systemPicked ? 0 : 1));
  }
}

// A bind error other than a taken port leaves BindFallingBack, and the system's choice is never
// asked.
TEST(LocalPort, AFailureOtherThanATakenPortEndsTheFallBack) {
  int systemAsked = 0;
  EXPECT_THROW(BindFallingBack(
                   5000, [](std::int32_t) -> bool { throw Error(errc::AccessDenied, "denied"); },
                   [&] { return ++systemAsked; }),
               Error);
  EXPECT_EQ(systemAsked, 0);
}

}  // namespace
}  // namespace tolvex
