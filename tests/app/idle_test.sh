#!/usr/bin/env bash
# The real launcher costs nothing while nothing happens, under Xvfb with
# openbox, watched from outside (X DAMAGE reports count the frames):
#   - the ready screen with an art image, focused: under 2 % of a core over
#     10 s and (almost) no frames; a click on "Настройки" still opens the
#     panel, scrolled into view, at once;
#   - the ready screen with the animated placeholder: it animates while
#     focused, at most 20 frames a second and under 15 % of a core (its
#     frames draw only the lights and the door); with another window
#     focused, then iconified, under 2 % of a core each;
#   - a download from a slow loopback server, started with Enter alone: the
#     progress moves on screen (two screenshots differ) and the frame rate
#     stays within the cap.
# With ONDREL_IDLE_A11Y=1, all of it inside a private session bus with the
# accessibility bus on and the launcher's objects on it, as under a screen
# reader.
#
#   idle_test.sh LAUNCHER TEST_SERVER WINDOW_PROBE LAYOUT_PROBE ARTIFACT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 5 ] || { echo "usage: $0 LAUNCHER TEST_SERVER WINDOW_PROBE LAYOUT_PROBE ARTIFACT_DIR" >&2; exit 2; }
for tool in openbox xlogo xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (tools/setup.sh installs it)"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || exec "$here/../support/with-xvfb.sh" "$0" "$@"
# shellcheck source=tests/e2e/lib.sh
. "$here/../e2e/lib.sh"
# shellcheck source=tests/app/scenes.sh
. "$here/scenes.sh"
if [ -n "${ONDREL_IDLE_A11Y:-}" ]; then
  # shellcheck source=tests/support/a11y_session.sh
  . "$here/../support/a11y_session.sh"
  a11y_session "$0" "$@"
fi
LAUNCHER=$1 TEST_SERVER=$2 PROBE=$3 LAYOUT_PROBE=$4 ART=$5
case "$ART" in ""|/) echo "$0: refusing artifact folder '$ART'" >&2; exit 2 ;; esac
rm -rf "$ART"
mkdir -p "$ART"

# The cap is the display's refresh rate: 60 Hz unless the screen says otherwise.
CAP=60
IDLE_CPU_LIMIT=2
# below A B: A < B for decimal numbers.
below() { [ -n "$1" ] && awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# 320 KiB/s: the 5 MiB file of the test game takes 16 s, long enough to watch.
scene_begin $((320 * 1024))

step "ready screen with art, focused: idle"
scene_ready still art
if [ -n "${ONDREL_IDLE_A11Y:-}" ]; then
  a11y_app_shown || fail "the launcher's objects are not on the accessibility bus"
fi
scene_settle 1
scene_watch 10
below "$(watched idle_cpu_percent)" $IDLE_CPU_LIMIT || fail "idle on the ready screen costs $(watched idle_cpu_percent) % of a core"
[ "$(watched idle_frames)" -le 2 ] || fail "$(watched idle_frames) frames drawn in 10 s of idle"

step "a click on \"Настройки\" opens the panel at once"
# shellcheck disable=SC2046
click $(middle $L_SETTINGS)
# The panel's last row, the ticked close-after-start checkbox, scrolled into view above the footer.
wait_for 1 ticked still-settings "$L_CHECKBOX" ||
  fail "the settings panel did not open and scroll into view at once ($ART/still-settings.png)"

step "ready screen with the placeholder: animates while focused, within its budget"
scene_ready scene placeholder
scene_watch 5
[ "$(watched idle_frames)" -ge 25 ] || fail "the focused placeholder drew $(watched idle_frames) frames in 5 s"
below "$(watched idle_fps)" 21.01 || fail "the focused placeholder draws $(watched idle_fps) frames a second"
below "$(watched idle_cpu_percent)" 15 || fail "the focused placeholder costs $(watched idle_cpu_percent) % of a core"

step "another window focused"
scene_other_window
scene_settle 3
scene_watch 10
below "$(watched idle_cpu_percent)" $IDLE_CPU_LIMIT || fail "behind another window it costs $(watched idle_cpu_percent) % of a core"
below "$(watched idle_fps)" 4.01 || fail "behind another window it draws $(watched idle_fps) frames a second"

step "iconified"
scene_iconify
scene_settle 3
scene_watch 10
below "$(watched idle_cpu_percent)" $IDLE_CPU_LIMIT || fail "iconified it costs $(watched idle_cpu_percent) % of a core"

step "a slow download: progress moves, frames within the cap"
kill "$scene_other_pid" 2>/dev/null
scene_download download
# The bar and the lines under it, down to the pause button.
read -r bx by bw _ <<< "$L_BAR"
read -r _ py _ _ <<< "$L_PAUSE"
first=$(crop_digest "$ART/download-1.png" "$bx" "$by" "$bw" $((py - by)))
# moved: a screenshot as download-2 still downloading, its progress changed.
moved() {
  local f
  f=$(shot download-2)
  [ "$(state_of "$f")" = downloading ] && [ "$(crop_digest "$f" "$bx" "$by" "$bw" $((py - by)))" != "$first" ]
}
wait_for 1 moved || fail "the progress did not move on screen in 1 s (or the download ended: serve it slower)"
scene_watch 3
below "$(watched idle_fps)" $((CAP + 1)) || fail "$(watched idle_fps) frames a second while downloading, above the cap of $CAP"
echo "PASS: idle costs nothing, input and progress still show (screenshots in $ART)"
