// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/local_port.h"

#include "endpoint/ports.h"

namespace tolvex {

LocalBinding BindFallingBack(std::int32_t preferred,
                             const std::function<bool(std::int32_t)>& tryBind,
                             const std::function<std::int32_t()>& bindAny) {
  LocalBinding binding;
  // The preferred port is always tried, so a port out of range fails as tryBind says.
  const std::int32_t last = preferred < kHighestPort ? preferred + 1 : preferred;
  for (std::int32_t port = preferred; port <= last; ++port) {
    if (tryBind(port)) {
      binding.port = port;
      return binding;
    }
    binding.taken.push_back(port);
  }
  binding.port = bindAny();
  binding.systemPicked = true;
  return binding;
}

}  // namespace tolvex
