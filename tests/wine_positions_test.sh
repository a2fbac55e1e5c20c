#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows smoke test clicks controls where scripts/windows/wine.sh reads them from the table in
# app/window_layout.cpp. Checked here, on Linux, so a change of the table's form that the reading
# no longer fits fails in seconds rather than in the Windows stage.
#   wine_positions_test.sh SOURCE_DIR
set -euo pipefail
ROOT=$1
source "$ROOT/scripts/windows/wine.sh"
for name in TOTAL_PACKETS INTERVAL_CONSTANT SEND START REMOTE_HOST; do
  declare -n rect=$name
  if [ ${#rect[@]} -ne 4 ] || ! [[ "${rect[*]}" =~ ^[0-9]+\ [0-9]+\ [0-9]+\ [0-9]+$ ]]; then
    echo "$name: expected left top width height in twips, got '${rect[*]}'" >&2
    exit 1
  fi
  echo "$name: ${rect[*]}"
done
if [ "$CLIENT_W" -le 0 ] || [ "$CLIENT_H" -le 0 ]; then
  echo "client area ${CLIENT_W} x ${CLIENT_H} pixels" >&2
  exit 1
fi
echo "client area: $CLIENT_W x $CLIENT_H pixels"
