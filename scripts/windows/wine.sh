# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/check-windows and scripts/package-windows: wine, a virtual X server and the
# window of a Windows program under them. Source it after common.sh.

# The packages these functions use.
WINE_PACKAGES=(wine64 xvfb xauth xdotool x11-utils x11-apps iproute2 python3
  # Wine draws the window's text with the system's fonts; with only fonts-liberation the capital I
  # of the access keys is drawn blank ("Remote _P Address"), fonts-liberation2 draws it.
  fonts-liberation2)

# find_wine: sets WINE and WINESERVER. Debian's wine64 keeps them off PATH (/usr/lib/wine).
find_wine() {
  local files
  files=$(dpkg -L wine64)
  WINE=$(grep -m1 '/wine/wine64$' <<<"$files" || true)
  WINESERVER=$(grep -m1 '/wine/wineserver64$' <<<"$files" || true)
  if [ ! -x "$WINE" ] || [ ! -x "$WINESERVER" ]; then
    echo "wine64 is installed but its launcher or wineserver is missing" >&2
    return 1
  fi
}

# use_wine_prefix DIR: makes DIR the wine prefix (created on first use; its log goes beside it),
# with no prompts to install Mono or Gecko and no wine chatter. Call it inside the network
# namespace: the wineserver it starts creates the programs' sockets in its own namespace.
use_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
  # Unix Qt settings mean nothing to a Windows Qt.
  unset QT_QPA_PLATFORM QT_PLUGIN_PATH
  # A server left from an earlier run may live in another network namespace.
  "$WINESERVER" -k 2>/dev/null || true
  mkdir -p "$(dirname "$WINEPREFIX")"
  timeout 300 "$WINE" wineboot --init >"$WINEPREFIX.wineboot.log" 2>&1 || {
    echo "wineboot failed; see $WINEPREFIX.wineboot.log" >&2
    return 1
  }
}

# start_xvfb: a virtual X server for the windows, DISPLAY set to it. TOLVEX_DISPLAY (":91") picks
# its number; otherwise it takes a free one. Ended by stop_xvfb.
XVFB_PID=
start_xvfb() {
  local displayfd number
  if [ -n "${TOLVEX_DISPLAY:-}" ]; then
    Xvfb "$TOLVEX_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=$TOLVEX_DISPLAY
  else
    displayfd=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfd" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
      number=$(cat "$displayfd")
      [ -n "$number" ] && break
      sleep 0.1
    done
    rm -f "$displayfd"
    export DISPLAY=:$number
  fi
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on ${DISPLAY}" >&2
  return 1
}

stop_xvfb() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

# wait_for_window NAME SECONDS: prints the X id of the visible window titled exactly NAME.
wait_for_window() {
  local name=$1 limit=$2 id
  for _ in $(seq $((limit * 5))); do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  echo "No window named \"$name\" within ${limit} s" >&2
  return 1
}

# control NAME: the place of a control as the table in app/window_layout.cpp gives it, "left top
# width height" in twips, read from the table itself so the two never part.
control() {
  local rect
  rect=$(sed -nE "s/^ *\{\"$1\", [^,]*, K::[A-Za-z]+, \"([^\"\\]|\\.)*\", (-?[0-9]+), (-?[0-9]+), ([0-9]+), ([0-9]+),.*/\2 \3 \4 \5/p" \
    "$ROOT/app/window_layout.cpp")
  if [ "$(wc -w <<<"$rect")" -ne 4 ]; then
    echo "No control $1 in the table of app/window_layout.cpp" >&2
    return 1
  fi
  echo "$rect"
}
# layout_constant NAME: an int constant of app/window_layout.h.
layout_constant() {
  sed -nE "s/^inline constexpr int $1 = ([0-9]+);/\1/p" "$ROOT/app/window_layout.h" | grep . || {
    echo "No constant $1 in app/window_layout.h" >&2
    return 1
  }
}
# Plain assignments, so that a table the reading no longer fits stops the script (set -e).
TWIPS_PER_PIXEL=$(layout_constant TwipsPerPixel)
CLIENT_W=$(layout_constant ClientWidth)
CLIENT_H=$(layout_constant ClientHeight)
CLIENT_W=$((CLIENT_W / TWIPS_PER_PIXEL)) CLIENT_H=$((CLIENT_H / TWIPS_PER_PIXEL))
rect=$(control txtTotalPackets)
read -ra TOTAL_PACKETS <<<"$rect"
rect=$(control txtISconst)
read -ra INTERVAL_CONSTANT <<<"$rect"
rect=$(control btnSend)
read -ra SEND <<<"$rect"
rect=$(control btnStartTx)
read -ra START <<<"$rect"
rect=$(control txtRemoteHost)
read -ra REMOTE_HOST <<<"$rect"
unset rect

# click WINDOW LEFT TOP WIDTH HEIGHT: clicks the middle of a control.
click() {
  local id=$1 x y w h ox oy
  eval "$(xdotool getwindowgeometry --shell "$id")"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  # Without a window manager wine may draw the frame itself, inside the X window: the client area
  # is then inset by the border on three sides and by border and caption at the top.
  ox=$(((w - CLIENT_W) / 2))
  oy=$((h - CLIENT_H - ox))
  xdotool mousemove --sync $((x + ox + ($2 + $4 / 2) / TWIPS_PER_PIXEL)) \
    $((y + oy + ($3 + $5 / 2) / TWIPS_PER_PIXEL)) click 1
  # Then to a bare corner of the client area (still inside: without a window manager the keyboard
  # follows the pointer): a pointer resting on a control shows its tooltip, a window of its own.
  xdotool mousemove --sync $((x + ox + 2)) $((y + oy + 2))
}
# type_into WINDOW BOX TEXT: replaces a box's text and commits it with Enter.
type_into() {
  local id=$1 text=$6
  click "$@"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$text"
  xdotool key Return
}

# wait_for_file PATH SECONDS: returns once PATH exists; fails, saying so, after SECONDS.
wait_for_file() {
  for _ in $(seq $(($2 * 10))); do
    [ -f "$1" ] && return 0
    sleep 0.1
  done
  echo "No $1 after $2 s" >&2
  return 1
}

# end_program PID: ends a program started under wine in the background.
end_program() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
