// SPDX-License-Identifier: GPL-3.0-or-later
#include "endpoint/held_datagrams.h"

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace tolvex {

std::optional<FullLink> FullLinkFor(int code) noexcept {
#ifdef _WIN32
  if (code == WSAEWOULDBLOCK)
    return FullLink::Buffer;
  if (code == WSAENOBUFS)
    return FullLink::Queue;
#else
  if (code == EAGAIN || code == EWOULDBLOCK)
    return FullLink::Buffer;
  if (code == ENOBUFS)
    return FullLink::Queue;
#endif
  return std::nullopt;
}

int FullLinkCode(FullLink full) noexcept {
#ifdef _WIN32
  return full == FullLink::Buffer ? WSAEWOULDBLOCK : WSAENOBUFS;
#else
  return full == FullLink::Buffer ? EAGAIN : ENOBUFS;
#endif
}

}  // namespace tolvex
