#!/usr/bin/env bash
# The idle scenes of the start-up benchmark (run by run.sh under a private
# Xvfb large enough for the window at scale 2): the launcher under openbox,
# watched for SECONDS each, at interface scale 1 and then 2: on its ready
# screen with an art image and the focus (still), on the download screen
# beside the same art (a slow download: only its progress moves), with the
# animated placeholder and the focus, on the download screen with the focus
# (the placeholder beside it), behind another window and iconified.
# Prints frames a second, CPU and resident memory of each, and the same of the
# other window, xlogo, as the reference.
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
  printf '%-40s %6s fps %6s %% CPU %7s KiB own %7s KiB total\n' "$1" "$(watched idle_fps)" \
    "$(watched idle_cpu_percent)" "$(watched own_rss_kib)" "$(watched rss_kib)"
}

# The 5 MiB of the test game take longer than a watch to download.
scene_begin $((5 * 1024 * 1024 / (seconds + 8)))
for SCENE_SCALE in 1 2; do
  echo "interface scale $SCENE_SCALE:"
  scene_ready "still-$SCENE_SCALE" art
  sleep 1
  scene_watch "$seconds" > /dev/null
  row "  still (art, focused)"
  scene_download "download-art-$SCENE_SCALE"
  sleep 1
  scene_watch "$seconds" > /dev/null
  row "  download screen (art), focused"
  scene_ready "scene-$SCENE_SCALE" placeholder
  sleep 1
  scene_watch "$seconds" > /dev/null
  row "  placeholder, focused"
  scene_download "download-$SCENE_SCALE"
  sleep 1
  scene_watch "$seconds" > /dev/null
  row "  download screen (placeholder), focused"
  scene_ready "scene-$SCENE_SCALE" placeholder
  scene_other_window
  sleep 1
  scene_watch "$seconds" > /dev/null
  row "  behind another window"
  scene_iconify
  sleep 1
  scene_watch "$seconds" > /dev/null
  row "  iconified"
  watched=$("$PROBE" --watch "$scene_other_pid" "$other_wid" "$seconds") || fail "window_probe failed on xlogo"
  row "  reference: xlogo, idle"
  kill "$scene_other_pid" 2>/dev/null
  wait "$scene_other_pid" 2>/dev/null
  scene_other_pid=
done
