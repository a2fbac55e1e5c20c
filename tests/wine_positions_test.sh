#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows smoke tests click controls where print_layout says the window puts them, read by
# scripts/windows/wine.sh. Checked here, on Linux, with the Linux build's print_layout, so a change
# of what it prints that the reading no longer fits fails in seconds rather than in the Windows
# stage.
#   wine_positions_test.sh SOURCE_DIR PRINT_LAYOUT
set -euo pipefail
ROOT=$1
source "$ROOT/scripts/windows/wine.sh"
read_layout "$2"
if [ "$CLIENT_W" -le 0 ] || [ "$CLIENT_H" -le 0 ]; then
  echo "client area ${CLIENT_W} x ${CLIENT_H} pixels" >&2
  exit 1
fi
echo "client area: $CLIENT_W x $CLIENT_H pixels"

# inside NAME LEFT TOP WIDTH HEIGHT: whether the control lies within the rectangle given.
inside() {
  local left top width height
  read -r left top width height <<<"$(place "$1")"
  [ "$left" -ge "$2" ] && [ "$top" -ge "$3" ] && [ $((left + width)) -le $(($2 + $4)) ] &&
    [ $((top + height)) -le $(($3 + $5)) ]
}

# The controls the smoke tests click, whole pixels inside the client area.
for name in txtTotalPackets txtISconst btnSend btnStartTx; do
  rect=$(place "$name")
  if ! [[ "$rect" =~ ^[0-9]+\ [0-9]+\ [0-9]+\ [0-9]+$ ]] || ! inside "$name" 0 0 "$CLIENT_W" "$CLIENT_H"; then
    echo "$name: expected left top width height in pixels inside the client area, got '$rect'" >&2
    exit 1
  fi
  echo "$name: $rect"
done
# Pixels, not twips: Send is at 6720, 1560 twips, 972 x 255, at 15 twips a pixel.
if [ "$(place btnSend)" != "448 104 65 17" ]; then
  echo "btnSend: expected 448 104 65 17, got '$(place btnSend)'" >&2
  exit 1
fi
# An option button's place is the window's, not its frame's: it lies inside its frame.
read -r frame_left frame_top frame_width frame_height <<<"$(place frmP)"
if ! inside optPuni "$frame_left" "$frame_top" "$frame_width" "$frame_height"; then
  echo "optPuni ($(place optPuni)) is not inside frmP ($(place frmP))" >&2
  exit 1
fi
