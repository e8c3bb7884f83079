#!/usr/bin/env bash
# Starts the real launcher on the current X display with a fresh home and a
# server address nobody answers on, photographs the window before any manifest
# has arrived, keeps the picture, and checks a few pixels of the left column
# against the palette. Usage: window_screenshot.sh LAUNCHER OUTPUT.png
set -u
. "$(dirname "$0")/../support/wait_for.sh"
launcher=$1
shot=$2
mkdir -p "$(dirname "$shot")"
rm -f "$shot"

home=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" ONDREL_SERVER=http://127.0.0.1:9 "$launcher" &
pid=$!

wid=$(timeout 20 xdotool search --sync --name 'Ondrel Launcher' | head -n 1)
[ -n "$wid" ] || { echo "the launcher window did not appear"; exit 1; }
# The first frames can take a while (sanitizer builds, a loaded machine):
# photograph until the separator shows (or the launcher ends), for at most 15 s.
separator_shown() {
  kill -0 "$pid" 2>/dev/null || return 0
  import -window "$wid" "$shot" 2>/dev/null &&
    [ "$(convert "$shot" -format '%[pixel:p{360,100}]' info:)" = "srgb(37,42,51)" ]
}
wait_for 15 separator_shown
kill -0 "$pid" 2>/dev/null || { echo "the launcher exited"; exit 1; }
[ -e "$shot" ] || { echo "no screenshot"; exit 1; }
echo "screenshot: $shot"

failures=0
# pixel X Y R G B [TOLERANCE]: the colour at (X, Y) within TOLERANCE per channel.
pixel() {
  local got
  got=$(convert "$shot" -format "%[fx:int(255*p{$1,$2}.r+0.5)] %[fx:int(255*p{$1,$2}.g+0.5)] %[fx:int(255*p{$1,$2}.b+0.5)]" info:)
  read -r r g b <<<"$got"
  local tol=${6:-0}
  if (( r < $3 - tol || r > $3 + tol || g < $4 - tol || g > $4 + tol || b < $5 - tol || b > $5 + tol )); then
    echo "FAIL ($1,$2): $got, expected $3 $4 $5 (±$tol) — $7"
    failures=$((failures + 1))
  else
    echo "ok   ($1,$2): $got — $7"
  fi
}

read -r width height <<<"$(identify -format '%w %h' "$shot")"
[ "$width" = 980 ] && [ "$height" = 600 ] || { echo "FAIL: window is ${width}x${height}, expected 980x600"; failures=$((failures + 1)); }
H=600

pixel 360 100 37 42 51 0 "separator"
pixel 360 590 37 42 51 0 "separator over the header strip"
pixel 35 $((H - 97)) 0 255 204 0 "logo: first accent cell of the top row"
pixel 38 $((H - 94)) 255 0 85 0 "logo: alert cell of the second row"
pixel 970 300 10 10 10 0 "window background right of the panel"
if [ ! -e "$(dirname "$launcher")/assets/art.png" ]; then
  # The placeholder corridor at H = 600 (unit 11.11, grid from x = -353.3).
  pixel 100 210 2 16 15 0 "placeholder: end wall"
  pixel 162 330 26 0 8 0 "placeholder: door opening"
  pixel 10 470 18 23 27 0 "placeholder: floor above the strip"
  # The header strip (RGBA 10,10,10,214) over the floor and over a floor line.
  pixel 350 $((H - 10)) 11 12 13 2 "header strip over the floor"
  pixel 28 $((H - 98)) 13 15 15 2 "empty logo cell: header strip over a floor line"
fi
exit $((failures > 0))
