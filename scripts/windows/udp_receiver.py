#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Receives datagrams for scripts/check-windows and says what arrived.

    udp_receiver.py [ADDRESS:]PORT COUNT TIMEOUT_S READY_FILE [MARKER]

Binds on ADDRESS (127.0.0.1 unless given). Touches READY_FILE once bound, so the sender can start. Waits up to TIMEOUT_S seconds for the
first datagram, then for COUNT in all (or until 5 s pass without one). With MARKER, it then
touches READY_FILE.count and goes on until a datagram reading MARKER arrives: whatever came before
it and after the COUNT counts too, so a sender that sends more than COUNT is caught (loopback
and a veth pair keep the order). Prints one JSON line: how many came (the marker not counted),
their sizes, the first payload, whether the marker came, the seconds and the rate between the
first and the COUNT-th arrival and the largest gap among those.
"""
import json
import socket
import sys
import time


def main() -> int:
    address, _, port = sys.argv[1].rpartition(":")
    port, count, timeout = int(port), int(sys.argv[2]), float(sys.argv[3])
    ready = sys.argv[4]
    marker = sys.argv[5].encode("latin-1") if len(sys.argv) > 5 else None
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # Room for a whole run even when this reader falls behind for a moment: past the system's
    # limit (net.core.rmem_max) where allowed (root), within it otherwise.
    try:
        sock.setsockopt(socket.SOL_SOCKET, getattr(socket, "SO_RCVBUFFORCE", 33), 32 << 20)
    except OSError:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    sock.bind((address or "127.0.0.1", port))
    sock.settimeout(timeout)
    open(ready, "w").close()
    arrivals, sizes, first, marker_seen = [], {}, None, False
    while True:
        if len(arrivals) == count:
            if marker is None:
                break
            open(ready + ".count", "w").close()
        try:
            data = sock.recv(65535)
        except socket.timeout:
            break
        sock.settimeout(5)
        if marker is not None and data == marker:
            marker_seen = True
            break
        arrivals.append(time.monotonic())
        sizes[len(data)] = sizes.get(len(data), 0) + 1
        if first is None:
            first = data
    result = {"received": len(arrivals), "sizes": sizes,
              "first": first.decode("latin-1") if first is not None else None}
    if marker is not None:
        result["marker"] = marker_seen
    timed = arrivals[:count]
    if len(timed) > 1:
        result["seconds"] = round(timed[-1] - timed[0], 3)
        result["rate"] = round((len(timed) - 1) / (timed[-1] - timed[0]), 1)
        result["max_gap_ms"] = round(max(b - a for a, b in zip(timed, timed[1:])) * 1000, 2)
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
