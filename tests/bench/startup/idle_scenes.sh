#!/usr/bin/env bash
# The idle scenes of the start-up benchmark (run by run.sh under a private
# Xvfb): the launcher on its ready screen under openbox, watched for SECONDS
# each: with an art image and the focus (still), with the animated placeholder
# behind another window, iconified, and with the focus (the animation). Prints
# frames a second, CPU and resident memory of each, and the same of the other
# window, xlogo, as the reference.
#   idle_scenes.sh LAUNCHER TEST_SERVER WINDOW_PROBE LAYOUT_PROBE WORK_DIR SECONDS
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tests="$here/../.."
# shellcheck source=tests/e2e/lib.sh
. "$tests/e2e/lib.sh"
# shellcheck source=tests/app/scenes.sh
. "$tests/app/scenes.sh"
LAUNCHER=$1 TEST_SERVER=$2 PROBE=$3 LAYOUT_PROBE=$4 ART=$5 seconds=$6
mkdir -p "$ART"

row() {  # NAME: one line of the last watch
  printf '%-34s %6s fps %6s %% CPU %7s KiB own %7s KiB total\n' "$1" "$(watched idle_fps)" \
    "$(watched idle_cpu_percent)" "$(watched own_rss_kib)" "$(watched rss_kib)"
}

scene_begin 0
scene_ready still art
sleep 1
scene_watch "$seconds" > /dev/null
row "still (art, focused)"
scene_ready scene placeholder
sleep 1
scene_watch "$seconds" > /dev/null
row "animation (placeholder, focused)"
scene_other_window
sleep 1
scene_watch "$seconds" > /dev/null
row "behind another window"
reference_pid=$scene_other_pid reference_wid=$other_wid
scene_iconify
sleep 1
scene_watch "$seconds" > /dev/null
row "iconified"
watched=$("$PROBE" --watch "$reference_pid" "$reference_wid" "$seconds") || fail "window_probe failed on xlogo"
row "reference: xlogo, idle"
