# SPDX-License-Identifier: GPL-3.0-or-later
# For scripts/check-windows: the real tolvex.exe under wine toward a peer host behind a veth pair,
# in a network namespace of its own, as a container or a virtual machine on the same host is.
# Loopback frees a datagram the moment it is sent; a link keeps it charged to the socket until
# the link has taken it, so only here does wine's socket fill and the run wait for FD_WRITE.
#  - veth_runs: finite runs at interval 0 over the bare link and over a slow one (tbf on this
#    side's end), each of which must end by itself with no box and exactly its count arriving.
#  - report_runs: runs toward networks that report their datagrams undelivered (an address on the
#    link that nobody holds, a router that answers host unreachable, a closed port at the peer):
#    what the window shows of them.
# Both skip, saying so, where the kernel refuses the namespace, the veth pair or tc. Source it
# after wine.sh, inside the check's own namespace, with WINDOW, SMOKE and the layout read. Needs
# iproute2 and util-linux (unshare, nsenter), and root.

VETH_SUBNET=10.201.0.0/16
VETH_LOCAL=10.201.0.1
VETH_PEER=10.201.0.2
# On the link, held by nobody: its ARP requests go unanswered.
VETH_NOBODY=10.201.0.99
# Behind the peer, which routes this subnet as unreachable and so answers host unreachable.
VETH_BEHIND_NET=10.201.1.0/24
VETH_BEHIND=10.201.1.5
# In the test subnet but on no link: this machine's own routes refuse it at once.
VETH_REFUSED=10.201.9.9
VETH_COUNT=${TOLVEX_VETH_COUNT:-10000}
SLOW_COUNT=${TOLVEX_SLOW_COUNT:-3000}
SLOW_SIZE=1400
SLOW_RATE=20mbit
# Each report run: long enough at 1 ms for a neighbour to be given up on (about 3 s).
REPORT_COUNT=${TOLVEX_REPORT_COUNT:-5000}

# The lamp's colours, as the screen shows them (app/colors.h).
LAMP_DARK_RED=800000
LAMP_AMBER=FFB000

# make_veth_peer: tvx0 here (VETH_LOCAL/24) and tvx1 in the peer's namespace (VETH_PEER/24), both
# up; an unreachable route for the whole test subnet here, so with the link down a datagram is
# refused instead of going out through another interface; VETH_BEHIND_NET routed through the
# peer, which forwards, answers every datagram for it with host unreachable, and limits none of
# its reports (a host limits them to about one a second per destination by default). Sets
# PEER_PID; stop_veth_peer ends it. Fails where the kernel refuses, with VETH_REFUSAL saying why.
PEER_PID=
VETH_REFUSAL=
make_veth_peer() {
  local out
  # Bounded: a peer left behind by a killed check ends by itself.
  unshare -n sleep 1800 </dev/null >/dev/null 2>&1 &
  PEER_PID=$!
  # unshare runs sleep once the namespace is made; until then the process is in this one.
  for _ in $(seq 50); do
    [ "$(readlink "/proc/$PEER_PID/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.1
  done
  if ! kill -0 "$PEER_PID" 2>/dev/null ||
    [ "$(readlink "/proc/$PEER_PID/ns/net")" = "$(readlink /proc/self/ns/net)" ]; then
    VETH_REFUSAL="no network namespace for the peer"
    stop_veth_peer
    return 1
  fi
  if ! out=$(ip link add tvx0 type veth peer name tvx1 netns "$PEER_PID" 2>&1); then
    VETH_REFUSAL="no veth pair: $out"
    stop_veth_peer
    return 1
  fi
  if ! out=$( (
    set -e
    ip addr add "$VETH_LOCAL/24" dev tvx0
    ip link set tvx0 up
    ip route add unreachable "$VETH_SUBNET"
    ip route add "$VETH_BEHIND_NET" via "$VETH_PEER"
    in_peer ip link set lo up
    in_peer ip addr add "$VETH_PEER/24" dev tvx1
    in_peer ip link set tvx1 up
    in_peer ip route add unreachable "$VETH_BEHIND_NET"
    in_peer sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0
  ) 2>&1); then
    VETH_REFUSAL="the veth pair could not be set up: $out"
    stop_veth_peer
    return 1
  fi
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

# screen SHOT: the whole screen into $SMOKE/SHOT.xwd.
screen() { xwd -silent -root -out "$SMOKE/$1.xwd"; }

# lamp_colour SHOT: the lamp's colour (RRGGBB) on a screenshot of the window.
lamp_colour() {
  control_centre "$WINDOW" lblConst
  python3 "$ROOT/scripts/windows/xwd_image.py" "$SMOKE/$1.xwd" pixel "$CENTRE_X" "$CENTRE_Y"
}

# bar_digest SHOT: a digest of where the progress bar is, which is shown only while a run goes.
bar_digest() {
  local left top width height
  read -r left top width height <<<"$(place ProgressBar1)"
  client_origin "$WINDOW"
  python3 "$ROOT/scripts/windows/xwd_image.py" "$SMOKE/$1.xwd" digest $((ORIGIN_X + left)) \
    $((ORIGIN_Y + top)) "$width" "$height"
}

# The message box has the window's title; the window alone shows none.
boxes_open() {
  local n
  n=$(xdotool search --onlyvisible --name '^Tolvex$' 2>/dev/null | wc -l)
  echo $((n > 0 ? n - 1 : 0))
}

# wait_until_stopped SECONDS: returns once the window shows the run stopped (the progress bar's
# place as it was before any run), or fails after SECONDS. Sets LAMP to the lamp's last colour.
STOPPED_BAR=
wait_until_stopped() {
  local shot=state
  for _ in $(seq $(($1 * 2))); do
    screen "$shot"
    LAMP=$(lamp_colour "$shot")
    [ "$(bar_digest "$shot")" = "$STOPPED_BAR" ] && return 0
    sleep 0.5
  done
  return 1
}

# lamp_tooltip NAME: rests the pointer on the lamp until its tooltip shows, and keeps the screen
# around it as $SMOKE/NAME-tooltip.png (wine draws the text itself: X cannot say what it reads).
lamp_tooltip() {
  control_centre "$WINDOW" lblConst
  xdotool mousemove --sync "$CENTRE_X" "$CENTRE_Y"
  sleep 2
  screen tooltip
  python3 "$ROOT/scripts/windows/xwd_image.py" "$SMOKE/tooltip.xwd" png \
    "$SMOKE/$1-tooltip.png" 0 $((CENTRE_Y - 60)) 1280 140
  client_origin "$WINDOW"
  xdotool mousemove --sync $((ORIGIN_X + 2)) $((ORIGIN_Y + 2))
  echo "The lamp's tooltip after the $1 run: $SMOKE/$1-tooltip.png"
}

# set_destination HOST PORT, set_run COUNT INTERVAL_MS SIZE: the boxes of the next run.
set_destination() {
  type_into "$WINDOW" txtRemoteHost "$1"
  type_into "$WINDOW" txtRemotePort "$2"
}
set_run() {
  type_into "$WINDOW" txtTotalPackets "$1"
  type_into "$WINDOW" txtISconst "$2"
  type_into "$WINDOW" txtPconst "$3"
}

# sndbuf_errors: UDP sends this namespace refused for a full send buffer or a full queue, IPv4 and
# IPv6 (the kernel's SndbufErrors counters). With every datagram arriving, the refusals were "would
# block" ones that the program waited out.
sndbuf_errors() {
  awk '$1 == "Udp:" && $2 ~ /^[0-9]+$/ { for (i = 2; i <= NF; i++) if (h[i] == "SndbufErrors") n += $i }
    $1 == "Udp:" && $2 !~ /^[0-9]+$/ { for (i = 2; i <= NF; i++) h[i] = $i }
    $1 == "Udp6SndbufErrors" { n += $2 }
    END { print n + 0 }' /proc/net/snmp /proc/net/snmp6
}

# link_run NAME COUNT: Start toward the peer's receiver; the run must end by itself with no box
# and exactly COUNT arriving (Send's one-time message, sent once the run has ended, must come
# next). Prints what arrived, how long it took and how many sends met a full link.
link_run() {
  local name=$1 count=$2 boxes refused
  refused=$(sndbuf_errors)
  receive "$name" "$count" "$ONE_TIME_MESSAGE"
  click "$WINDOW" btnStartTx
  # Until the count is in, or the receiver gave up (5 s without a datagram).
  for _ in $(seq 1200); do
    [ -f "$SMOKE/ready.count" ] || ! kill -0 "$RECEIVER_PID" 2>/dev/null && break
    sleep 0.1
  done
  if ! wait_until_stopped 30; then
    screen "$name-running"
    echo "The $name run did not end by itself within 30 s of its last datagram" \
      "(see $SMOKE/$name-running.xwd)" >&2
    kill "$RECEIVER_PID" 2>/dev/null || true
    return 1
  fi
  boxes=$(boxes_open)
  refused=$(($(sndbuf_errors) - refused))
  click "$WINDOW" btnSend
  wait "$RECEIVER_PID"
  echo "$name: $(field "$name" received) of $count datagrams arrived in $(field "$name" seconds) s" \
    "($(field "$name" rate)/s, largest gap $(field "$name" max_gap_ms) ms); lamp $LAMP;" \
    "message boxes: $boxes; sends refused for a full link and waited out: $refused"
  if [ "$boxes" != 0 ]; then
    screen "$name-box"
    echo "A message box opened during the $name run (see $SMOKE/$name-box.xwd)" >&2
    return 1
  fi
  if [ "$(field "$name" received)" != "$count" ] || [ "$(field "$name" marker)" != True ]; then
    echo "The $name run did not arrive complete, or sent more than $count" >&2
    return 1
  fi
}

# slow_link: tbf on this side's end of the pair, its queue longer than the socket's send buffer,
# so the buffer fills first and the sender meets "would block" rather than a silent drop.
slow_link() {
  tc qdisc add dev tvx0 root tbf rate "$SLOW_RATE" burst 16kb limit 2mb
}

# veth_runs: both finite runs toward the veth peer, the window left as it was (loopback, 1 ms, 8
# bytes) for whatever runs after.
veth_runs() {
  local why
  screen stopped
  STOPPED_BAR=$(bar_digest stopped)
  if ! make_veth_peer; then
    echo "check-windows: SKIPPED the runs toward a veth peer: $VETH_REFUSAL"
    return 0
  fi
  (
    trap stop_veth_peer EXIT
    RECEIVE_AT=$VETH_PEER RECEIVE_IN=(in_peer)
    set_destination "$VETH_PEER" 30
    set_run "$VETH_COUNT" 0 8
    stage "Interval 0 toward a veth peer under wine" link_run veth "$VETH_COUNT"
    if why=$(slow_link 2>&1); then
      set_run "$SLOW_COUNT" 0 "$SLOW_SIZE"
      stage "Interval 0 over a $SLOW_RATE link under wine" link_run slow "$SLOW_COUNT"
      tc qdisc del dev tvx0 root
    else
      echo "check-windows: SKIPPED the run over a slow link: tc refused tbf: $why"
    fi
    report_runs
  )
  set_destination 127.0.0.1 30
  set_run "$RUN" 1 8
}

# report_run NAME HOST PORT: a run of REPORT_COUNT at 1 ms toward HOST:PORT, where the network
# reports its datagrams undelivered. The program must stay up, the run must end by itself, and no
# more than one box may open for it (one a cause); what the lamp shows and whether a box opened
# are printed, and the tooltip kept as a picture.
report_run() {
  local name=$1 boxes
  set_destination "$2" "$3"
  click "$WINDOW" btnStartTx
  # The run's own length, then the time reports still take to come (about 3 s for a neighbour).
  sleep $((REPORT_COUNT / 1000 + 4))
  if ! wait_until_stopped 60; then
    screen "$name-running"
    echo "The run toward $2 port $3 did not end by itself (see $SMOKE/$name-running.xwd)" >&2
    return 1
  fi
  boxes=$(boxes_open)
  screen "$name-end"
  lamp_tooltip "$name"
  if ! kill -0 "$TOLVEX_PID" 2>/dev/null; then
    echo "tolvex.exe ended during the run toward $2 port $3" >&2
    return 1
  fi
  case $LAMP in
    "$LAMP_AMBER") echo "$name: the run ended amber: wine carried the network's reports" ;;
    "$LAMP_DARK_RED") echo "$name: the run ended dark red, as one that delivered: wine carried" \
      "no report of it" ;;
    *) echo "$name: the run ended with the lamp $LAMP" ;;
  esac
  echo "$name: toward $2 port $3, $REPORT_COUNT at 1 ms: message boxes $boxes"
  if [ "$boxes" -gt 1 ]; then
    screen "$name-box"
    echo "More than one box opened for the run toward $2 port $3" >&2
    return 1
  fi
}

# close_boxes: OK on every open box: a click on it, then Enter (under Xvfb without a window manager
# wine gives a box the keyboard only once clicked, and draws it black on xwd's screenshots). Fails
# when one stays open.
close_boxes() {
  local id X Y WIDTH HEIGHT SCREEN WINDOW_ID
  for id in $(xdotool search --onlyvisible --name '^Tolvex$' 2>/dev/null); do
    [ "$id" = "$WINDOW" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$id" | sed 's/^WINDOW=/WINDOW_ID=/')"
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
    sleep 0.5
    xdotool key --clearmodifiers Return
  done
  client_origin "$WINDOW"
  xdotool mousemove --sync $((ORIGIN_X + 2)) $((ORIGIN_Y + 2))
  for _ in $(seq 20); do
    [ "$(boxes_open)" = 0 ] && return 0
    sleep 0.2
  done
  echo "A message box stayed open after OK" >&2
  return 1
}

# refused_run: what wine does carry. Toward an address this machine's own routes refuse, every
# send fails at once ("host unreachable"): each tick fails, and exactly one box opens for the
# cause while the run keeps its pace behind it with the lamp amber (a failing tick counts toward no
# total, so only End stops it; End also closes the box).
refused_run() {
  local boxes later lamp
  set_destination "$VETH_REFUSED" 30
  click "$WINDOW" btnStartTx
  sleep 3
  boxes=$(boxes_open)
  sleep 3
  later=$(boxes_open)
  screen refused-running
  lamp=$(lamp_colour refused-running)
  # The window takes no click while a box is open; the same cause opens none again.
  close_boxes
  lamp_tooltip refused
  click "$WINDOW" btnEndTx
  if ! wait_until_stopped 30; then
    echo "The run toward $VETH_REFUSED did not stop on End" >&2
    return 1
  fi
  echo "refused: toward $VETH_REFUSED port 30, every send refused at once: message boxes $boxes" \
    "after 3 s, $later after 6 s; lamp $lamp while it ran"
  if [ "$boxes" != 1 ] || [ "$later" != 1 ] || [ "$lamp" != "$LAMP_AMBER" ]; then
    echo "A run whose every send is refused must open one box and show the lamp amber" >&2
    return 1
  fi
}

report_runs() {
  set_run "$REPORT_COUNT" 1 8
  stage "Toward an address this machine refuses under wine" refused_run
  stage "Toward an address nobody holds under wine" report_run nobody "$VETH_NOBODY" 30
  stage "Toward a router that answers host unreachable under wine" report_run router \
    "$VETH_BEHIND" 30
  stage "Toward a closed port under wine" report_run closed "$VETH_PEER" 31
}
