#!/usr/bin/env bash
# The real launcher under Xvfb: its window has the fixed size, title, icon and
# size limits; closing it ends the process with status 0 within seconds; no
# layout file is written to the working folder.
# Usage: window_test.sh <launcher> <x_close_window> <artifact dir>
set -u
launcher=$1 closer=$2 artifacts=$3
. "$(dirname "$0")/../support/wait_for.sh"
. "$(dirname "$0")/../support/window_shot.sh"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/home" "$work/cwd"
# A closed loopback port: the launcher shows its error view, nothing leaves the machine.
(cd "$work/cwd" && HOME="$work/home" ONDREL_SERVER=http://127.0.0.1:9 exec "$launcher") 2>"$work/stderr" &
pid=$!

wid=$(timeout 20 xdotool search --sync --name '^Ondrel Launcher$' | head -n 1)
[ -n "$wid" ] || fail "no window titled 'Ondrel Launcher'"
geometry=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/{print $2}')
[ "$geometry" = "980x600" ] || fail "window geometry is $geometry"
hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
echo "$hints" | grep -q 'minimum size: 980 by 600' || fail "no minimum size 980x600: $hints"
echo "$hints" | grep -q 'maximum size: 980 by 600' || fail "no maximum size 980x600: $hints"
icon=$(xprop -id "$wid" _NET_WM_ICON | head -c 200)
echo "$icon" | grep -q 'Icon (32 x 32)' || fail "no 32x32 icon: $icon"
wait_for 20 window_drawn "$wid" "$artifacts/window.png" || fail "no frame drawn"

"$closer" "$wid" || fail "could not send the close request"
ended() { ! kill -0 $pid 2>/dev/null; }
wait_for 5 ended || fail "still running 5 s after the close request"
wait $pid
status=$?
[ $status -eq 0 ] || fail "exit status $status; stderr: $(cat "$work/stderr")"
[ ! -e "$work/cwd/imgui.ini" ] || fail "imgui.ini was written"
echo "PASS"
