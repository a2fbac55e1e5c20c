#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Receives datagrams on 127.0.0.1 for scripts/check-windows and says what arrived.

    udp_receiver.py PORT COUNT TIMEOUT_S [READY_FILE]

Waits up to TIMEOUT_S seconds for the first datagram, then for COUNT in all (or until 5 s pass
without one), and prints one JSON line: how many came, their sizes, the first payload, the rate between the first and the last arrival, and the
largest gap. Touches READY_FILE once bound, so the sender can start.
"""
import json
import socket
import sys
import time


def main() -> int:
    port, count, timeout = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    ready = sys.argv[4] if len(sys.argv) > 4 else None
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # Room for a whole run even when this reader falls behind for a moment.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    sock.bind(("127.0.0.1", port))
    sock.settimeout(timeout)
    if ready:
        open(ready, "w").close()
    arrivals, sizes, first = [], {}, None
    while len(arrivals) < count:
        try:
            data = sock.recv(65535)
        except socket.timeout:
            break
        arrivals.append(time.monotonic())
        sock.settimeout(5)
        sizes[len(data)] = sizes.get(len(data), 0) + 1
        if first is None:
            first = data
    result = {"received": len(arrivals), "sizes": sizes,
              "first": first.decode("latin-1") if first is not None else None}
    if len(arrivals) > 1:
        span = arrivals[-1] - arrivals[0]
        result["rate"] = round((len(arrivals) - 1) / span, 1)
        result["max_gap_ms"] = round(
            max(b - a for a, b in zip(arrivals, arrivals[1:])) * 1000, 2)
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
