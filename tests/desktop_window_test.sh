#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Opens the real program on a virtual X server and checks what a desktop reads off its window: an
# icon at every size the theme gets, and a WM_CLASS that the desktop entry's StartupWMClass matches,
# which is how X11 docks and task bars tie the window to the entry (Qt sets no desktop-file property
# on X11).
# Usage: desktop_window_test.sh TOLVEX DESKTOP_FILE "ICON_SIZES"
set -euo pipefail
tolvex=$1 desktop=$2 sizes=$3

props=$(timeout 60 xvfb-run -a -s "-screen 0 800x700x24" bash -c '
  QT_QPA_PLATFORM=xcb "$0" >&2 & app=$!
  for _ in $(seq 100); do xwininfo -name Tolvex >/dev/null 2>&1 && break; sleep 0.1; done
  xprop -len 100000000 -name Tolvex WM_CLASS _NET_WM_ICON || true
  kill "$app"; wait "$app" 2>/dev/null || true
' "$tolvex")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

wm_class=$(sed -n 's/^WM_CLASS(STRING) = //p' <<<"$props")
[ -n "$wm_class" ] || fail "no Tolvex window appeared"
echo "WM_CLASS: $wm_class"
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
grep -q "\"$startup_class\"" <<<"$wm_class" ||
  fail "StartupWMClass=$startup_class matches neither part of WM_CLASS $wm_class"

icons=$(grep -o 'Icon ([0-9]* x [0-9]*)' <<<"$props" | sort -u | tr '\n' ' ' || true)
echo "_NET_WM_ICON: $icons"
for size in $sizes; do
  grep -q "Icon ($size x $size)" <<<"$icons" || fail "the window icon has no $size x $size image"
done

[ "$failures" -eq 0 ] || exit 1
echo "window icon and class: all checks passed"
