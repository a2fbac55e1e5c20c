# SPDX-License-Identifier: GPL-3.0-or-later
# For scripts/check-windows: a peer host behind a veth pair, in a network namespace of its own, as
# a container or a virtual machine on the same host is. Call make_veth_peer inside the private
# namespace the check runs in; the peer's namespace lives as long as a sleeping process in it.
# Needs iproute2 and util-linux (unshare, nsenter), and root.

VETH_SUBNET=10.201.0.0/16
VETH_LOCAL=10.201.0.1
VETH_PEER=10.201.0.2

# make_veth_peer: tvx0 here (VETH_LOCAL/30) and tvx1 in the peer's namespace (VETH_PEER/30), both
# up; an unreachable route for the whole test subnet here, so with the link down a datagram is
# refused instead of going out through another interface. Sets PEER_PID. Fails, saying why, where
# the kernel refuses (no veth driver, no namespaces for this user); stop_veth_peer ends it.
PEER_PID=
make_veth_peer() {
  local out
  unshare -n sleep 3600 &
  PEER_PID=$!
  # unshare runs sleep once the namespace is made; until then the process is still in this one.
  for _ in $(seq 50); do
    [ "$(readlink "/proc/$PEER_PID/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.1
  done
  if ! kill -0 "$PEER_PID" 2>/dev/null ||
    [ "$(readlink "/proc/$PEER_PID/ns/net")" = "$(readlink /proc/self/ns/net)" ]; then
    echo "no network namespace for the peer" >&2
    stop_veth_peer
    return 1
  fi
  if ! out=$(ip link add tvx0 type veth peer name tvx1 netns "$PEER_PID" 2>&1); then
    echo "no veth pair: $out" >&2
    stop_veth_peer
    return 1
  fi
  ip addr add "$VETH_LOCAL/30" dev tvx0
  ip link set tvx0 up
  ip route add unreachable "$VETH_SUBNET"
  in_peer ip link set lo up
  in_peer ip addr add "$VETH_PEER/30" dev tvx1
  in_peer ip link set tvx1 up
}

# in_peer COMMAND...: runs COMMAND in the peer's namespace (exec'd, so $! of a background one is
# the command's own).
in_peer() { nsenter -t "$PEER_PID" -n "$@"; }

stop_veth_peer() {
  ip link del tvx0 2>/dev/null || true
  ip route del unreachable "$VETH_SUBNET" 2>/dev/null || true
  if [ -n "$PEER_PID" ]; then
    kill "$PEER_PID" 2>/dev/null || true
    wait "$PEER_PID" 2>/dev/null || true
    PEER_PID=
  fi
}
