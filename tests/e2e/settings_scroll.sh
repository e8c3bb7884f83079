#!/usr/bin/env bash
# The open settings panel never runs into the footer: with and without a
# notice, the column scrolls so that the close-after-start checkbox shows whole
# above the footer (and can be clicked), nothing is drawn between the column
# and the footer line, and the footer stays readable. Checked on screenshots of
# the real launcher after installing the test game of make-e2e-game.sh.
#
#   settings_scroll.sh LAUNCHER SERVER_URL ARTIFACT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
begin_run "$0" "$@"

# expect_panel_above_footer SHOT TICKED: the checkbox row whole at y 495..538
# (ticked or not), the scrollbar beside the column, the band between column
# and footer empty, the footer line in its own colour only.
expect_panel_above_footer() {
  local f=$1 ticked=$2 tick
  tick=$(count "$f" 404 495 43 43 "$ACCENT")
  if [ "$ticked" = yes ]; then
    [ "$tick" -gt 20 ] || fail "no ticked checkbox above the footer in $f"
  else
    [ "$tick" -eq 0 ] || fail "the checkbox is still ticked in $f"
  fi
  # The checkbox frame's bottom border is inside the column, not cut off.
  [ "$(count "$f" 406 537 39 2 "$OUTLINE")" -gt 40 ] || fail "the checkbox frame is cut at the bottom in $f"
  [ "$(count "$f" 455 500 300 32 "$BRIGHT")" -gt 50 ] || fail "no checkbox label in $f"
  [ "$(count "$f" 936 56 20 482 "$OUTLINE")" -gt 20 ] || fail "no scrollbar beside the scrolled column in $f"
  [ "$(count "$f" 404 540 532 8 'r != 10 || g != 10 || b != 10')" -eq 0 ] ||
    fail "something is drawn between the column and the footer in $f"
  [ "$(count "$f" 404 548 380 16 "$BRIGHT || ($ACCENT)")" -eq 0 ] || fail "the footer line is drawn over in $f"
  [ "$(count "$f" 404 548 380 16 "$MUTED")" -gt 30 ] || fail "no footer line in $f"
}

step "install the game"
start_launcher
wait_state needs-download 01-not-installed
click 670 257
wait_state ready 02-ready 60
shift=$(card_shift "$ART/02-ready.png")
folder=$(game_folder)

step "settings open without a notice"
click 489 $((403 + shift))
sleep 0.5
expect_panel_above_footer "$(shot 03-settings-open)" yes
click 425 516
sleep 0.4
expect_panel_above_footer "$(shot 04-unticked)" no
grep -qx 'close_on_launch=0' "$(config_file)" || fail "the checkbox click did not reach config.ini"

step "a failed start puts a notice under the button"
click 489 222   # "Скрыть настройки": the toggle's row 204..240 in the scrolled column
sleep 0.4
rm -f "$folder/bin/start.sh"
click 670 $((257 + shift))
sleep 0.5
notice=$(shot 05-notice)
[ "$(count "$notice" 404 $((313 + shift)) 4 41 'r > 220 && g < 40 && b > 60 && b < 110')" -gt 100 ] ||
  fail "no notice under the button"

step "settings open under the notice"
click 489 $((403 + shift + 67))   # the notice adds 4 + 10 + 41 + 12 above the toggle
sleep 0.5
expect_panel_above_footer "$(shot 06-settings-open-notice)" no
click 425 516
sleep 0.4
expect_panel_above_footer "$(shot 07-ticked-notice)" yes
grep -qx 'close_on_launch=1' "$(config_file)" || fail "the checkbox click did not reach config.ini"

step "the mouse wheel scrolls back to the top of the card"
xdotool mousemove --window "$wid" 670 300 click --repeat 8 --delay 30 4
sleep 0.4
xdotool mousemove --window "$wid" 970 590
top=$(shot 08-wheel-up)
[ "$(count "$top" 404 56 40 14 "$MUTED")" -gt 10 ] || fail "the card's top did not scroll back into view"
[ "$(count "$top" 404 495 43 43 "$ACCENT")" -eq 0 ] || fail "the checkbox did not scroll away"
[ "$(count "$top" 404 542 532 6 'r != 10 || g != 10 || b != 10')" -eq 0 ] ||
  fail "something is drawn between the column and the footer after scrolling"
echo "PASS: the settings panel stays above the footer (screenshots in $ART)"
