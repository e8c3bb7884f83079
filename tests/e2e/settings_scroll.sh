#!/usr/bin/env bash
# The open settings panel keeps the screen's main action in view and never
# runs into the footer: with and without a notice, «Играть» stays whole in the
# window while the settings scroll in their own area, whose end shows the
# close-after-start checkbox whole above the footer (and clickable); nothing
# is drawn between the column and the footer line, and the footer stays
# readable. Checked on screenshots of the real launcher after installing the
# test game of make-e2e-game.sh, at the interface scale LAYOUT_SCALE (1 or 2).
#
#   settings_scroll.sh LAUNCHER LAYOUT_PROBE SERVER_URL ARTIFACT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
begin_run "$0" "$@"

# band_end: where the band under the column ends: the footer's line or the
# support button, whichever is higher.
band_end() {
  local fy sy
  read -r _ fy _ _ <<< "$L_FOOTER"
  read -r _ sy _ _ <<< "$L_SUPPORT"
  echo $((fy < sy ? fy : sy))
}

# expect_panel_above_footer SHOT TICKED CHECKBOX AREA: the checkbox row whole
# at CHECKBOX (ticked or not), the scrollbar beside the settings AREA, the band
# between column and footer empty, the footer line in its own colour only.
expect_panel_above_footer() {
  local f=$1 ticked=$2 tick x y w h cx cy cw ch lx ly lw lh px fx fy fw fh sy
  read -r x y w h <<< "$3"
  read -r _ ay _ ah <<< "$4"
  read -r cx cy cw ch <<< "$L_OPEN_COLUMN"
  read -r lx ly lw lh <<< "$L_END_CHECKBOX_LABEL"
  read -r px _ _ _ <<< "$L_MAIN"
  px=$((px + $(echo "$L_MAIN" | cut -d' ' -f3)))  # the panel's right edge
  read -r fx fy _ fh <<< "$L_FOOTER"
  fw=$(($(echo "$L_SUPPORT" | cut -d' ' -f1) - fx - 1))  # up to the support button
  tick=$(count "$f" "$x" "$y" "$w" "$h" "$ACCENT")
  if [ "$ticked" = yes ]; then
    [ "$tick" -gt 20 ] || fail "no ticked checkbox above the footer in $f"
  else
    [ "$tick" -eq 0 ] || fail "the checkbox is still ticked in $f"
  fi
  # The checkbox frame's bottom border is inside the column, not cut off.
  [ "$(count "$f" $((x + 2)) $((y + h - 1)) $((w - 4)) 2 "$OUTLINE")" -gt $((w - 3)) ] ||
    fail "the checkbox frame is cut at the bottom in $f"
  [ "$(count "$f" "$lx" "$ly" "$lw" "$lh" "$BRIGHT")" -gt 50 ] || fail "no checkbox label in $f"
  [ "$(count "$f" "$px" "$ay" 20 "$ah" "$OUTLINE")" -gt 20 ] || fail "no scrollbar beside the scrolled settings in $f"
  sy=$(band_end)
  [ "$(count "$f" "$cx" $((cy + ch - 2)) "$cw" $((sy - cy - ch + 2)) 'r != 10 || g != 10 || b != 10')" -eq 0 ] ||
    fail "something is drawn between the column and the footer in $f"
  [ "$(count "$f" "$fx" "$fy" "$fw" $((fh + 2)) "$BRIGHT || ($ACCENT)")" -eq 0 ] || fail "the footer line is drawn over in $f"
  [ "$(count "$f" "$fx" "$fy" "$fw" $((fh + 2)) "$MUTED")" -gt 30 ] || fail "no footer line in $f"
}

# notice_shown NAME: a screenshot as ART/NAME.png shows the notice under the
# main button (its alert stripe, 4 pixels wide, mostly lit).
notice_shown() {
  local x y w h
  read -r x y w h <<< "$L_NOTICE"
  pixels_over "$1" "$x $y 4 $h" 'r > 220 && g < 40 && b > 60 && b < 110' $((h * 5 / 2 + 1))
}

# panel_open NAME: a screenshot as ART/NAME.png shows the settings panel's
# last row, the checkbox's label, above the footer.
panel_open() { pixels_over "$1" "$L_END_CHECKBOX_LABEL" "$BRIGHT" 51; }

# action_shown NAME RECT: a screenshot as ART/NAME.png shows the main
# action's accent face whole at RECT: its top and bottom rows lit.
action_shown() {
  local f x y w h
  read -r x y w h <<< "$2"
  f=$(shot "$1")
  [ "$(count "$f" $((x + 16)) $((y + 1)) $((w - 32)) 1 "$ACCENT")" -gt $((w / 2)) ] &&
    [ "$(count "$f" $((x + 16)) $((y + h - 2)) $((w - 32)) 1 "$ACCENT")" -gt $((w / 2)) ]
}

# wheel_down RECT: the mouse wheel turned down over the middle of RECT.
wheel_down() {
  # shellcheck disable=SC2046
  xdotool mousemove --window "$wid" $(middle $1) click --repeat 12 --delay 30 5
  # shellcheck disable=SC2046
  xdotool mousemove $(away)
}

# card_top NAME: a screenshot as ART/NAME.png shows the card's first line, "Игра".
card_top() { pixels_over "$1" "$L_CARD_TOP" "$MUTED" 11; }

step "install the game"
if [ "${LAYOUT_SCALE:-1}" = 2 ]; then
  mkdir -p "$HOME_DIR/.config/OndrelLauncher"
  echo "ui_scale=200" > "$HOME_DIR/.config/OndrelLauncher/config.ini"
fi
start_launcher
probe_layout
wait_state needs-download 01-not-installed
# shellcheck disable=SC2046
click $(middle $L_MAIN)
wait_state ready 02-ready 60
folder=$(game_folder)

step "settings open without a notice"
# shellcheck disable=SC2046
click $(middle $L_SETTINGS)
wait_for 5 action_shown 03-settings-open "$L_OPEN_PLAY" || fail "«Играть» is not whole in view with the settings open"
wheel_down "$L_SETTINGS_AREA"
wait_for 5 ticked 03-settings-end "$L_END_CHECKBOX" || fail "the settings did not scroll to their end"
expect_panel_above_footer "$ART/03-settings-end.png" yes "$L_END_CHECKBOX" "$L_SETTINGS_AREA"
action_shown 03-settings-end-action "$L_OPEN_PLAY" || fail "«Играть» left the view as the settings scrolled"
# shellcheck disable=SC2046
click $(middle $L_END_CHECKBOX)
wait_for 5 unticked 04-unticked "$L_END_CHECKBOX" || fail "the checkbox is still ticked"
expect_panel_above_footer "$ART/04-unticked.png" no "$L_END_CHECKBOX" "$L_SETTINGS_AREA"
wait_for 5 config_says 'close_on_launch=0' || fail "the checkbox click did not reach config.ini"

step "a failed start puts a notice under the button"
# shellcheck disable=SC2046
click $(middle $L_HIDE)   # "Скрыть настройки" in the scrolled column
wait_state ready 05-closed 5
rm -f "$folder/bin/start.sh"
# shellcheck disable=SC2046
click $(middle $L_PLAY)
wait_for 5 notice_shown 05-notice || fail "no notice under the button"

step "settings open under the notice"
# shellcheck disable=SC2046
click $(middle $L_NOTICE_SETTINGS)
wait_for 5 action_shown 06-settings-open-notice "$L_NOTICE_PLAY" ||
  fail "«Играть» is not whole in view with the settings open under the notice"
wheel_down "$L_NOTICE_AREA"
wait_for 5 panel_open 06-settings-end-notice || fail "the settings under the notice did not scroll to their end"
expect_panel_above_footer "$ART/06-settings-end-notice.png" no "$L_NOTICE_CHECKBOX" "$L_NOTICE_AREA"
action_shown 06-settings-end-notice-action "$L_NOTICE_PLAY" || fail "«Играть» left the view under the notice"
# shellcheck disable=SC2046
click $(middle $L_NOTICE_CHECKBOX)
wait_for 5 ticked 07-ticked-notice "$L_NOTICE_CHECKBOX" || fail "the checkbox did not tick under the notice"
expect_panel_above_footer "$ART/07-ticked-notice.png" yes "$L_NOTICE_CHECKBOX" "$L_NOTICE_AREA"
wait_for 5 config_says 'close_on_launch=1' || fail "the checkbox click did not reach config.ini"

step "the mouse wheel over the card scrolls back to its top"
# shellcheck disable=SC2046
xdotool mousemove --window "$wid" $(middle $L_NOTICE_PLAY) click --repeat 8 --delay 30 4
# shellcheck disable=SC2046
xdotool mousemove $(away)
wait_for 5 card_top 08-wheel-up || fail "the card's top did not scroll back into view"
top="$ART/08-wheel-up.png"
read -r x y w h <<< "$L_NOTICE_CHECKBOX"
[ "$(count "$top" "$x" "$y" "$w" "$h" "$ACCENT")" -eq 0 ] || fail "the checkbox did not scroll away"
read -r cx cy cw ch <<< "$L_OPEN_COLUMN"
fy=$(band_end)
[ "$(count "$top" "$cx" $((cy + ch)) "$cw" $((fy - cy - ch)) 'r != 10 || g != 10 || b != 10')" -eq 0 ] ||
  fail "something is drawn between the column and the footer after scrolling"
echo "PASS: the settings panel keeps «Играть» in view and stays above the footer (screenshots in $ART)"
