#!/usr/bin/env bash
# A newcomer with a keyboard alone, on the real launcher: from the first
# frame to the game started with Tab, Shift+Tab, Enter and Escape only:
#   start → Enter ("Установить" has the focus) → the ready screen → Tab shows
#   the focus ring on "Играть" → Tab, Tab, Enter opens the settings → Escape
#   closes them, the ring on their toggle → Shift+Tab twice → Enter starts the
#   game and the launcher closes.
# Then, started again: the ring shows after Tab and goes with a mouse click.
# Checked on screenshots (the ring: the accent colour just outside a
# control's left edge, where the layout probe puts the control) and on disk.
#
#   keyboard.sh LAUNCHER LAYOUT_PROBE SERVER_URL ARTIFACT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
begin_run "$0" "$@"
probe_layout

key() { xdotool key --window "$wid" "$@"; }

# ring FILE RECT: accent pixels in the 4 columns just left of the control at
# RECT ("x y w h"), over its rows: the left side of a focus ring.
ring() {
  local x y w h
  read -r x y w h <<< "$2"
  count "$1" $((x - 5)) "$y" 4 "$h" "$ACCENT"
}

# ringed NAME RECT LEAST: a screenshot as ART/NAME.png shows at least LEAST
# pixels of a ring around RECT; unringed NAME RECT: none.
ringed() { [ "$(ring "$(shot "$1")" "$2")" -ge "$3" ]; }
unringed() { [ "$(ring "$(shot "$1")" "$2")" -eq 0 ]; }

# empty_spot: "x y" in the column between the settings toggle and the footer,
# where nothing is drawn.
empty_spot() {
  local x y w h fy
  read -r x y w h <<< "$L_SETTINGS"
  read -r _ fy _ _ <<< "$L_FOOTER"
  echo $((x + w / 2)) $(((y + h + fy) / 2))
}

step "start: Enter alone installs"
start_launcher
# Keys go where the pointer is not: the window has the focus without a window manager.
# shellcheck disable=SC2046
xdotool mousemove $(away)
wait_state needs-download 01-not-installed
[ "$(ring "$ART/01-not-installed.png" "$L_MAIN")" -eq 0 ] || fail "a focus ring shows before any key"
key Return
wait_state ready 02-ready 60
folder=$(game_folder)
check_installed_files "$folder"
[ "$(ring "$ART/02-ready.png" "$L_PLAY")" -eq 0 ] || fail "a focus ring shows before Tab"

step "Tab shows the ring on \"Играть\""
key Tab
wait_for 5 ringed 03-tab "$L_PLAY" 41 || fail "no focus ring around \"Играть\" after Tab"

step "Tab, Tab, Enter opens the settings; Escape closes them"
key Tab Tab Return
# The open panel scrolls as a click on its toggle leaves it: the ticked
# close-after-start checkbox where the probe puts it.
wait_for 5 ticked 04-settings "$L_CHECKBOX" || fail "the settings did not open from the keyboard"
key Escape
wait_for 5 unticked 05-escape "$L_CHECKBOX" || fail "Escape did not close the settings"
wait_for 5 ringed 05-escape "$L_SETTINGS" 21 || fail "no focus ring on the settings toggle after Escape"

step "Shift+Tab twice, Enter: the game starts and the launcher closes"
before=$(launches "$folder")
key shift+Tab shift+Tab
wait_for 5 ringed 06-back-to-play "$L_PLAY" 41 || fail "Shift+Tab did not come back to \"Играть\""
key Return
wait_for 5 launcher_ended || fail "the launcher stayed open after Enter on \"Играть\""
wait "$launcher_pid"
launcher_pid=
[ "$(launches "$folder")" -gt "$before" ] || fail "the game did not start"

step "started again: the ring after Tab goes with a mouse click"
start_launcher
# shellcheck disable=SC2046
xdotool mousemove $(away)
wait_state ready 07-ready-again 60
key Tab
wait_for 5 ringed 08-tab "$L_PLAY" 41 || fail "no focus ring after Tab"
# shellcheck disable=SC2046
click $(empty_spot)
wait_for 5 unringed 09-clicked "$L_PLAY" || fail "the focus ring stayed after a mouse click"
echo "PASS: keyboard alone from start to game (screenshots in $ART)"
