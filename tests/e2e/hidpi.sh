#!/usr/bin/env bash
# The real launcher on a HiDPI screen, under openbox on a 2560 × 1600 Xvfb,
# checked on screenshots against the same screen at scale 1:
#   - Xft.dpi 192: the window is 1960 × 1200, the title, the version line, the
#     main button and the support button sit where the 980 × 600 window puts
#     them, times two, and the title's glyphs are twice as tall; a click at
#     the main button's place times two installs the game;
#   - the setting at 200 % with Xft.dpi 96 (a desktop that hides its scale):
#     the same window;
#   - the setting changed in the settings panel: the window grows to 200 % and
#     back at once, and config.ini keeps the choice;
#   - a work area of 2560 × 1100 (openbox's margins): Xft.dpi 192 gets the
#     largest listed scale that fits, 150 % (1470 × 900).
#
# Where the layout puts the buttons comes from the layout probe at scale 1
# and 2 (tests/ui/layout_probe.cpp).
#
#   hidpi.sh LAUNCHER LAYOUT_PROBE SERVER_URL ARTIFACT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
begin_run "$0" "$@"
for tool in openbox xrdb xprop; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/setup.sh installs it)"
done

wm_pid=
stop_all() {
  stop_launcher
  [ -n "$wm_pid" ] && { kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; }
  wm_pid=
}
trap stop_all EXIT

# window_manager [RC_FILE]: (re)starts openbox and waits until it has set the
# work area.
window_manager() {
  [ -n "$wm_pid" ] && { kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; }
  # What a window manager leaves on the root window outlives it on a server
  # that never resets: a stale work area would pass the wait below at once,
  # and a stale _NET_SUPPORTING_WM_CHECK naming a window that is gone makes
  # GLFW 3.3.8 abort at start-up (it leaves its X error handler grabbed).
  xprop -root -remove _NET_WORKAREA -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null
  openbox --sm-disable ${1:+--config-file "$1"} >"$ART/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 300); do
    xprop -root _NET_WORKAREA 2>/dev/null | grep -q '=' && return 0
    sleep 0.05
  done
  fail "openbox did not start"
}

dpi() { printf 'Xft.dpi: %s\n' "$1" | xrdb -nocpp -merge || fail "xrdb failed"; }

# fresh HOME_NAME [UI_SCALE]: a home of its own, with that config.ini line.
fresh() {
  stop_launcher
  HOME_DIR="$ART/$1"
  rm -rf "$HOME_DIR"
  mkdir -p "$HOME_DIR/.config/OndrelLauncher"
  [ -n "${2:-}" ] && echo "ui_scale=$2" > "$HOME_DIR/.config/OndrelLauncher/config.ini"
  start_launcher
  xdotool windowactivate --sync "$wid" 2>/dev/null
}

# twice X Y W H: the rectangle at scale 2.
twice() { echo $((2 * $1)) $((2 * $2)) $((2 * $3)) $((2 * $4)); }

# probe_settings: L_SCALE_200 and L_SCALE_AUTO, the scale row's "200 %" at
# scale 1 and "Авто" at scale 2, and L_SCALE_CHECKBOX_1 and _2, the
# close-after-start checkbox at both scales, the settings opened on the card
# of a game not yet installed.
probe_settings() {
  local scale
  for scale in 1 2; do
    "$LAYOUT_PROBE" --scale "$scale" --manifest "$ART/manifest.json" \
      --install-dir "$HOME_DIR/.local/share/OndrelLauncher/Games" needs-download+settings |
      sed "s/^needs-download+settings /settings@$scale /" >> "$ART/layout.txt" || fail "the layout probe failed"
  done
  layout L_SCALE_200 settings@1 button '200 %'
  layout L_SCALE_AUTO settings@2 button 'Авто'
  layout L_SCALE_CHECKBOX_1 settings@1 checkbox 'Закрывать лаунчер после запуска игры'
  layout L_SCALE_CHECKBOX_2 settings@2 checkbox 'Закрывать лаунчер после запуска игры'
}

size_of() { identify -format '%w %h' "$1"; }

# sized W H NAME: a screenshot as ART/NAME.png is W × H.
sized() { [ "$(size_of "$(shot "$3")")" = "$1 $2" ]; }

# wait_size W H NAME: screenshots until the window is W × H.
wait_size() {
  wait_for 20 sized "$@" || fail "the window is $(size_of "$ART/$3.png"), not $1 × $2 ($ART/$3.png)"
}

# bbox FILE X Y W H COLOUR: "minx miny maxx maxy" of the pixels of the
# rectangle within 12 % of COLOUR, or "none".
bbox() {
  local box
  box=$(convert "$1" -crop "$4x$5+$2+$3" +repage -fuzz 12% -fill black +opaque "$6" \
    -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
  # WxH+X+Y of the trimmed picture, 1 pixel of border included.
  awk -F'[x+]' -v ox="$2" -v oy="$3" '$1 > 0 && $2 > 0 && !($1 == 1 && $2 == 1) {
      print ox + $3 - 1, oy + $4 - 1, ox + $3 + $1 - 2, oy + $4 + $2 - 2; found = 1 }
    END { if (!found) print "none" }' <<< "$box"
}

# features FILE SCALE: the bounding boxes of the title, the version line, the
# main button's face and the support button's border, searched in the places
# of the 980 × 600 layout times SCALE, one per line.
features() {
  local f=$1 s=$2
  bbox "$f" 0 $((482 * s)) $((360 * s)) $((118 * s)) 'rgb(236,239,243)'
  bbox "$f" 0 $((540 * s)) $((360 * s)) $((30 * s)) 'rgb(125,134,149)'
  bbox "$f" $((380 * s)) $((56 * s)) $((590 * s)) $((480 * s)) 'rgb(0,255,204)'
  bbox "$f" $((700 * s)) $((540 * s)) $((270 * s)) $((50 * s)) 'rgb(52,59,71)'
}

# same_twice ONE TWO: every box of TWO is the box of ONE times two, within
# 2 pixels; prints the ones that are not.
same_twice() {
  paste -d' ' <(echo "$1") <(echo "$2") | awk '
    { if (NF != 8) { print "missing feature " NR ": " $0; bad = 1; next }
      for (i = 1; i <= 4; i++) { want = 2 * $i + (i > 2 ? 1 : 0); d = $(i + 4) - want; if (d < 0) d = -d;
        if (d > 2) { print "feature " NR ": " $(i + 4) " where twice " $i " is " want; bad = 1 } } }
    END { exit bad }'
}

# twice_over NAME: a screenshot as ART/NAME.png is the scale-1 window ($one)
# twice over; its features stay in $two.
twice_over() {
  two=$(features "$(shot "$1")" 2)
  same_twice "$one" "$two" > /dev/null
}

# expect_twice NAME: waits for twice_over NAME, or fails showing what differs.
expect_twice() {
  wait_for 10 twice_over "$1" && return 0
  same_twice "$one" "$two"
  fail "the window at scale 2 is not the scale-1 window twice over ($ART/$1.png)"
}

step "scale 1: Xft.dpi 96"
window_manager
dpi 96
fresh home-1
wait_size 980 600 01-scale-1
probe_layout
probe_settings
# The settings toggle of the screen the step below shows: a game not yet
# installed, whose card lines (its folder's path) wrap otherwise than the
# ready screen's.
layout L_SETTINGS_NEW needs-download button 'Настройки'
wait_state needs-download 01-scale-1
one=$(features "$ART/01-scale-1.png" 1)
echo "$one" | sed 's/^/   /'

step "Xft.dpi 192: 1960 × 1200, the same layout twice over"
dpi 192
fresh home-2
wait_size 1960 1200 02-dpi-192
expect_twice 02-dpi-192
echo "$two" | sed 's/^/   /'
read -r _ t1 _ b1 <<< "$(head -n 1 <<< "$one")"
read -r _ t2 _ b2 <<< "$(head -n 1 <<< "$two")"
echo "   title glyphs: $((b1 - t1 + 1)) pixels tall at scale 1, $((b2 - t2 + 1)) at scale 2"
[ $((b2 - t2 + 1)) -ge $((2 * (b1 - t1 + 1) - 2)) ] || fail "the title's glyphs are not twice as tall"

step "a click at the main button's place times two installs the game"
# shellcheck disable=SC2046
click $(middle $(twice $L_MAIN))
wait_for 60 pixels_over 03-installed "$(twice $L_READY)" "$ACCENT" 200 ||
  fail "no \"Установлена последняя версия\" at scale 2 within 60 s"
check_installed_files "$(game_folder)"

step "the setting at 200 % with Xft.dpi 96"
dpi 96
fresh home-200 200
wait_size 1960 1200 04-setting-200
expect_twice 04-setting-200

step "the setting changed in the panel applies at once"
fresh home-change
wait_state needs-download 05-before
# shellcheck disable=SC2046
click $(middle $L_SETTINGS_NEW)
wait_for 5 ticked 05-opened "$L_SCALE_CHECKBOX_1" || fail "the settings did not open where the probe puts them"
# shellcheck disable=SC2046
click $(middle $L_SCALE_200)
wait_size 1960 1200 06-grown
grep -qx 'ui_scale=200' "$(config_file)" || fail "config.ini does not say ui_scale=200"
# The panel's end again at scale 2 (where a click on its toggle leaves it), then "Авто".
# shellcheck disable=SC2046
xdotool mousemove --window "$wid" $(middle $(twice $L_OPEN_COLUMN)) click --repeat 12 --delay 30 5
wait_for 5 ticked 06-scrolled "$L_SCALE_CHECKBOX_2" || fail "the settings at scale 2 are not where the probe puts them"
# shellcheck disable=SC2046
click $(middle $L_SCALE_AUTO)
wait_size 980 600 07-back
grep -qx 'ui_scale=auto' "$(config_file)" || fail "config.ini does not say ui_scale=auto"

step "a work area of 2560 × 1100 takes 150 %"
cat > "$ART/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config>
  <margins><top>0</top><bottom>500</bottom><left>0</left><right>0</right></margins>
</openbox_config>
XML
stop_launcher
window_manager "$ART/rc.xml"
dpi 192
fresh home-small
wait_size 1470 900 08-work-area
echo "PASS: the window scales with the screen and the setting (screenshots in $ART)"
