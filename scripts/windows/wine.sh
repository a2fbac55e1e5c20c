# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/check-windows and scripts/package-windows: wine, a virtual X server, the
# window of a Windows program under them, the private network namespace both run in, and the
# smoke test of Send. Source it after common.sh and cross_build.sh.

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

# read_layout COMMAND...: where the window puts its controls, in pixels of its client area, as
# the program's own table gives them: COMMAND runs print_layout (under wine: "$WINE" and the .exe).
# Fills PLACES[NAME] with "left top width height", and CLIENT_W and CLIENT_H.
declare -A PLACES=()
read_layout() {
  local out name left top width height
  out=$("$@" | tr -d '\r') || {
    echo "Could not read the window's layout with: $*" >&2
    return 1
  }
  PLACES=()
  CLIENT_W='' CLIENT_H=''
  while read -r name left top width height; do
    if [ "$name" = client ]; then
      CLIENT_W=$left CLIENT_H=$top
    else
      PLACES[$name]="$left $top $width $height"
    fi
  done <<<"$out"
  if [ -z "$CLIENT_W" ] || [ ${#PLACES[@]} -eq 0 ]; then
    echo "No layout in what $* printed: $out" >&2
    return 1
  fi
}

# place NAME: "left top width height" of a control, in pixels; fails for a name not in the table.
place() {
  if [ -z "${PLACES[$1]:-}" ]; then
    echo "No control $1 in the window's layout" >&2
    return 1
  fi
  echo "${PLACES[$1]}"
}

# client_origin WINDOW: sets ORIGIN_X and ORIGIN_Y to where the window's client area starts on
# the screen.
client_origin() {
  local X Y WIDTH HEIGHT SCREEN WINDOW inset
  eval "$(xdotool getwindowgeometry --shell "$1")"
  # Without a window manager wine may draw the frame itself, inside the X window: the client area
  # is then inset by the border on three sides and by border and caption at the top.
  inset=$(((WIDTH - CLIENT_W) / 2))
  ORIGIN_X=$((X + inset))
  ORIGIN_Y=$((Y + HEIGHT - CLIENT_H - inset))
}

# control_centre WINDOW CONTROL: sets CENTRE_X and CENTRE_Y to the middle of a control on the
# screen.
control_centre() {
  local left top width height
  read -r left top width height <<<"$(place "$2")"
  client_origin "$1"
  CENTRE_X=$((ORIGIN_X + left + width / 2))
  CENTRE_Y=$((ORIGIN_Y + top + height / 2))
}

# click WINDOW CONTROL: clicks the middle of a control.
click() {
  place "$2" >/dev/null
  control_centre "$1" "$2"
  xdotool mousemove --sync "$CENTRE_X" "$CENTRE_Y" click 1
  # Then to a bare corner of the client area (still inside: without a window manager the keyboard
  # follows the pointer): a pointer resting on a control shows its tooltip, a window of its own.
  xdotool mousemove --sync $((ORIGIN_X + 2)) $((ORIGIN_Y + 2))
}
# type_into WINDOW BOX TEXT: replaces a box's text and commits it with Enter.
type_into() {
  click "$1" "$2"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 -- "$3"  # "--": a text such as "-1" is not an option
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

# rerun_in_namespace SCRIPT [NAME=VALUE...]: runs SCRIPT again, with --in-namespace and the
# variables given, in a network namespace of its own: the tests bind ports 5000 and 5001 and the
# smoke tests receive on port 30, none of which may collide with anything else on the machine.
rerun_in_namespace() {
  env "${@:2}" unshare -n bash "$1" --in-namespace
}

# wine_session PREFIX: inside the namespace, what both scripts need: the loopback up, wine, a
# virtual X server, the wine prefix PREFIX, and the window's layout from the build's print_layout.
# All of it ends when the script exits.
wine_session() {
  ip link set lo up
  find_wine
  trap end_wine_session EXIT
  stage "Virtual X server" start_xvfb
  echo "DISPLAY=$DISPLAY"
  stage "Wine prefix" use_wine_prefix "$1"
  read_layout "$WINE" "$WINDOWS_BUILD/app/print_layout.exe"
}
end_wine_session() {
  "$WINESERVER" -k 2>/dev/null || true
  stop_xvfb
}

# Where receivers bind (port 30), and what they run under (nsenter into a peer's namespace, say).
RECEIVE_AT=127.0.0.1
RECEIVE_IN=()
# receive NAME COUNT [MARKER]: starts a receiver on RECEIVE_AT:30 for COUNT datagrams (then up to
# MARKER, see udp_receiver.py); its JSON line goes to $SMOKE/NAME.json. Returns once it is bound.
RECEIVER_PID=
receive() {
  rm -f "$SMOKE/ready" "$SMOKE/ready.count"
  "${RECEIVE_IN[@]}" timeout 300 python3 "$ROOT/scripts/windows/udp_receiver.py" \
    "$RECEIVE_AT:30" "$2" 120 "$SMOKE/ready" "${@:3}" >"$SMOKE/$1.json" &
  RECEIVER_PID=$!
  wait_for_file "$SMOKE/ready" 10 || {
    echo "The receiver on $RECEIVE_AT:30 never became ready" >&2
    kill "$RECEIVER_PID" 2>/dev/null || true
    return 1
  }
}
# field NAME KEY: a value from a receiver's JSON line.
field() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))' \
    "$SMOKE/$1.json" "$2"
}

# The text txtData starts with: what Send sends.
ONE_TIME_MESSAGE="This is a one-time test message..."
# send_once WINDOW: a click on Send delivers the one-time message, once.
send_once() {
  receive send 1
  click "$1" btnSend
  wait "$RECEIVER_PID"
  cat "$SMOKE/send.json"
  if [ "$(field send received)" != 1 ] || [ "$(field send first)" != "$ONE_TIME_MESSAGE" ]; then
    echo "Send did not deliver the one-time message" >&2
    return 1
  fi
}
