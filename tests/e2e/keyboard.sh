#!/usr/bin/env bash
# A newcomer with a keyboard alone, on the real launcher: from the first
# frame to the game started with Tab, Shift+Tab, Enter and Escape only:
#   start → Enter ("Установить" has the focus) → the ready screen → Tab shows
#   the focus ring on "Играть" → Tab, Tab, Enter opens the settings → Escape
#   closes them, the ring on their toggle → Shift+Tab twice → Enter starts the
#   game and the launcher closes.
# Then, started again: the ring shows after Tab and goes with a mouse click.
# Checked on screenshots (the ring: the accent colour 4 pixels outside a
# control's left edge) and on disk.
#
#   keyboard.sh LAUNCHER SERVER_URL ARTIFACT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
begin_run "$0" "$@"

key() {
  xdotool key --window "$wid" "$@"
  sleep 0.3
}

# ring FILE Y H: accent pixels just left of the panel's controls (x 399..402),
# rows Y..Y+H: the left side of a focus ring.
ring() { count "$1" 399 "$2" 4 "$3" "$ACCENT"; }

step "start: Enter alone installs"
start_launcher
# Keys go where the pointer is not: the window has the focus without a window manager.
xdotool mousemove --window "$wid" 970 590
wait_state needs-download 01-not-installed
[ "$(ring "$ART/01-not-installed.png" 225 64)" -eq 0 ] || fail "a focus ring shows before any key"
key Return
wait_state ready 02-ready 60
folder=$(game_folder)
check_installed_files "$folder"
shift=$(card_shift "$ART/02-ready.png")
[ "$(ring "$ART/02-ready.png" $((225 + shift)) 64)" -eq 0 ] || fail "a focus ring shows before Tab"

step "Tab shows the ring on \"Играть\""
key Tab
[ "$(ring "$(shot 03-tab)" $((225 + shift)) 64)" -gt 40 ] || fail "no focus ring around \"Играть\" after Tab"

step "Tab, Tab, Enter opens the settings; Escape closes them"
key Tab Tab Return
sleep 0.3
# The open panel scrolls to its end: the ticked close-after-start checkbox at y 495..538.
[ "$(count "$(shot 04-settings)" 404 495 43 43 "$ACCENT")" -gt 20 ] || fail "the settings did not open from the keyboard"
key Escape
closed=$(shot 05-escape)
[ "$(count "$closed" 404 495 43 43 "$ACCENT")" -eq 0 ] || fail "Escape did not close the settings"
# The toggle "Настройки" at y 385..421 below the card, the ring around it.
[ "$(ring "$closed" $((385 + shift)) 36)" -gt 20 ] || fail "no focus ring on the settings toggle after Escape"

step "Shift+Tab twice, Enter: the game starts and the launcher closes"
before=$(launches "$folder")
key shift+Tab shift+Tab
[ "$(ring "$(shot 06-back-to-play)" $((225 + shift)) 64)" -gt 40 ] || fail "Shift+Tab did not come back to \"Играть\""
key Return
for _ in $(seq 1 50); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$launcher_pid" 2>/dev/null && fail "the launcher stayed open after Enter on \"Играть\""
wait "$launcher_pid"
launcher_pid=
[ "$(launches "$folder")" -gt "$before" ] || fail "the game did not start"

step "started again: the ring after Tab goes with a mouse click"
start_launcher
xdotool mousemove --window "$wid" 970 590
wait_state ready 07-ready-again 60
key Tab
[ "$(ring "$(shot 08-tab)" $((225 + shift)) 64)" -gt 40 ] || fail "no focus ring after Tab"
click 700 500   # the empty column below the card
[ "$(ring "$(shot 09-clicked)" $((225 + shift)) 64)" -eq 0 ] || fail "the focus ring stayed after a mouse click"
echo "PASS: keyboard alone from start to game (screenshots in $ART)"
