# SPDX-License-Identifier: GPL-3.0-or-later
# Interval 0 on loopback under wine, a figure only (nothing fails on the ratio): Tolvex against a
# bare sendto loop (deadline_loop.exe with INTERVAL_US 0). Wine makes every system call a round
# trip to its server, so what a tick calls besides its datagram shows here as it does nowhere else.
# Sourced by scripts/check-windows after wine.sh, inside its namespace and wine session; uses its
# BUILD, SMOKE and WINE.
#
# TOLVEX_ZERO_COUNT sets the runs' size (20,000). TOLVEX_ZERO_ALSO names more tolvex.exe builds
# (space-separated paths) to run in the same rounds, so two builds are compared under one load.

ZERO_COUNT=${TOLVEX_ZERO_COUNT:-20000}
ZERO_ROUNDS=5

# zero_bare NAME: the bare loop's ZERO_COUNT datagrams of 8 bytes, all of which must arrive.
zero_bare() {
  receive "$1" "$ZERO_COUNT"
  timeout 120 "$WINE" "$BUILD/deadline_loop.exe" 127.0.0.1 30 "$ZERO_COUNT" 0 8
  wait "$RECEIVER_PID"
  cat "$SMOKE/$1.json"
  if [ "$(field "$1" received)" != "$ZERO_COUNT" ]; then
    echo "The bare sendto loop's datagrams did not all arrive" >&2
    return 1
  fi
}

# zero_tolvex NAME EXE: EXE's window, set to ZERO_COUNT at interval 0; Start, and once the count is
# in, Send: the one-time message must come next, so the run sent exactly ZERO_COUNT. Each run has a
# window of its own, so every build meets the same start.
zero_tolvex() {
  local pid window
  "$WINE" "$2" >"$SMOKE/$1.log" 2>&1 &
  pid=$!
  window=$(wait_for_window Tolvex 120) || {
    end_program "$pid"
    return 1
  }
  type_into "$window" txtTotalPackets "$ZERO_COUNT"
  type_into "$window" txtISconst 0
  receive "$1" "$ZERO_COUNT" "$ONE_TIME_MESSAGE"
  click "$window" btnStartTx
  wait_for_file "$SMOKE/ready.count" 120 || true
  click "$window" btnSend
  wait "$RECEIVER_PID"
  end_program "$pid"
  cat "$SMOKE/$1.json"
  if [ "$(field "$1" received)" != "$ZERO_COUNT" ] || [ "$(field "$1" marker)" != True ]; then
    echo "The run at interval 0 did not arrive complete, or sent more than $ZERO_COUNT" >&2
    return 1
  fi
}

# zero_rate EXE...: ZERO_ROUNDS rounds, each the bare loop and then every EXE, and the bare loop
# once more at the end; then, for each EXE, its median rate against the bare loop's, and the median
# of each run's ratio to the bare runs on either side of it.
zero_rate() {
  local round i exe
  for round in $(seq "$ZERO_ROUNDS"); do
    stage "Bare sendto loop, $ZERO_COUNT under wine ($round)" zero_bare "zero-bare-$round"
    i=0
    for exe in "$@"; do
      i=$((i + 1))
      stage "$(basename "$exe"), $ZERO_COUNT at interval 0 under wine ($round)" \
        zero_tolvex "zero-$i-run-$round" "$exe"
    done
  done
  stage "Bare sendto loop, $ZERO_COUNT under wine ($((ZERO_ROUNDS + 1)))" zero_bare \
    "zero-bare-$((ZERO_ROUNDS + 1))"
  i=0
  for exe in "$@"; do
    i=$((i + 1))
    python3 - "$SMOKE" "$ZERO_ROUNDS" "$i" "$exe" <<'PY'
import json, statistics, sys
smoke, rounds, i, exe = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
rate = lambda name: json.load(open(f"{smoke}/{name}.json"))["rate"]
bare = [rate(f"zero-bare-{k}") for k in range(1, rounds + 2)]
runs = [rate(f"zero-{i}-run-{k}") for k in range(1, rounds + 1)]
b, r = statistics.median(bare), statistics.median(runs)
each = [run / ((bare[k] + bare[k + 1]) / 2) for k, run in enumerate(runs)]
print(f"Interval 0 runs against a bare sendto loop ({exe}): Tolvex {runs}/s, median {r}/s; "
      f"bare loop {bare}/s, median {b}/s; ratio of the medians {r / b:.3f}; "
      f"per round {[round(x, 3) for x in each]}, median {statistics.median(each):.3f}")
PY
  done
}
