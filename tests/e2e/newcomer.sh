#!/usr/bin/env bash
# A newcomer's path with the real launcher, driven by clicks where the layout
# code puts the buttons (tests/ui/layout_probe.cpp) and checked on
# screenshots and on disk:
#   start → "Игра ещё не установлена" → "Установить" → the download view with
#   a moving bar → "Пауза" → "Продолжить загрузку" → continue → "Установлена
#   последняя версия" (files equal to the manifest) → settings: untick
#   close-after-start → "Играть" starts the game, the launcher stays open →
#   tick it again → "Играть" starts the game and the launcher closes (status 0).
#
#   newcomer.sh LAUNCHER LAYOUT_PROBE SERVER_URL ARTIFACT_DIR
#
# The server must deliver the game slowly enough to pause (a few seconds for
# the whole game) and the game's launch program must append a line to a file
# named launched.log (E2E_MARKER) in its folder: tests/e2e/make-e2e-game.sh
# writes such a game. LAUNCH_WRAPPER, when set, is put before the launcher
# command. Without DISPLAY it runs itself under a private Xvfb. Screenshots of
# every state stay in ARTIFACT_DIR.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
begin_run "$0" "$@"

step "start: the game is not installed"
start_launcher
probe_layout
wait_state needs-download 01-not-installed
first="$ART/01-not-installed.png"
# shellcheck disable=SC2046
install_label=$(span "$first" $(row "$L_LABEL") "$INK")
[ "$install_label" != none ] || fail "no label on the main button"
# shellcheck disable=SC2046
status_digest=$(crop_digest "$first" $(row "$L_STATUS"))
# shellcheck disable=SC2046
[ "$(count "$first" $L_STATUS "$BRIGHT")" -gt 20 ] || fail "no status line"
folder=$(game_folder)
[ -n "$folder" ] || fail "no game folder after the first check"

step "install: the download view with a moving bar, then pause"
# shellcheck disable=SC2046
click $(middle $L_MAIN)
wait_state downloading 02-downloading 10
a=$(segments "$ART/02-downloading.png")
# moved: a screenshot as 03-downloading-later shows more lit segments than the first.
moved() { [ "$(segments "$(shot 03-downloading-later)")" -gt "$a" ]; }
wait_for 5 moved || fail "the bar did not move ($a segments, then $(segments "$ART/03-downloading-later.png"))"
later="$ART/03-downloading-later.png"
# shellcheck disable=SC2046
click $(middle $L_PAUSE)
# Read after the click: the pause has to land while the download runs.
[ "$(state_of "$later")" = downloading ] || fail "the download ended before the pause (serve the game slower)"
echo "   lit segments: $a, then $(segments "$later")"

step "paused: the download can be continued"
wait_state needs-download 04-paused 10
paused="$ART/04-paused.png"
# shellcheck disable=SC2046
continue_label=$(span "$paused" $(row "$L_LABEL") "$INK")
# "Продолжить загрузку" is far wider than "Установить"; both are centred.
read -r il ir <<< "$install_label"
read -r cl cr <<< "$continue_label"
[ $((cr - cl)) -gt $((ir - il + 60)) ] || fail "the button does not offer to continue ($install_label, then $continue_label)"
# No file was confirmed by a check or a finished run: the status line still
# reads "Игра ещё не установлена" above "Продолжить загрузку".
# shellcheck disable=SC2046
[ "$(crop_digest "$paused" $(row "$L_STATUS"))" = "$status_digest" ] || fail "the status line changed after the pause"
[ -n "$(find "$folder" -name '*.part' -size +0)" ] || fail "no partial file kept after the pause"

step "continue: the latest version is installed"
# shellcheck disable=SC2046
click $(middle $L_MAIN)
wait_state ready 05-ready 30
check_installed_files "$folder"
[ -z "$(find "$folder" -name '*.part')" ] || fail "partial files left after the download"

step "settings: untick close-after-start"
# shellcheck disable=SC2046
click $(middle $L_SETTINGS)
# The open panel scrolls the column so that all of it shows above the
# footer: its last row, the checkbox, ticked.
wait_for 5 ticked 06-settings "$L_CHECKBOX" || fail "the close-after-start checkbox is not shown ticked"
# shellcheck disable=SC2046
click $(middle $L_CHECKBOX)
wait_for 5 unticked 07-unticked "$L_CHECKBOX" || fail "the checkbox is still ticked"
wait_for 5 config_says 'close_on_launch=0' || fail "config.ini does not say close_on_launch=0"

step "play: the game starts and the launcher stays open"
before=$(launches "$folder")
# started: the game left one more mark than before.
started() { [ "$(launches "$folder")" -gt "$before" ]; }
# shellcheck disable=SC2046
click $(middle $L_OPEN_PLAY)   # "Играть" in the scrolled column
wait_for 5 started || fail "the game did not start"
# The launcher would close right after starting the game: it must not.
wait_for 1 launcher_ended && fail "the launcher closed although close-after-start is off"
shot 08-played-stays-open > /dev/null

step "play with close-after-start: the launcher closes"
# shellcheck disable=SC2046
click $(middle $L_CHECKBOX)
wait_for 5 config_says 'close_on_launch=1' || fail "config.ini does not say close_on_launch=1"
wait_for 5 ticked 09-before-closing-play "$L_CHECKBOX" || fail "the checkbox is not shown ticked again"
before=$(launches "$folder")
# shellcheck disable=SC2046
click $(middle $L_OPEN_PLAY)
wait_for 5 launcher_ended || fail "the launcher stayed open with close-after-start on"
wait "$launcher_pid"
code=$?
launcher_pid=
[ "$code" -eq 0 ] || fail "the launcher ended with status $code"
[ "$(launches "$folder")" -gt "$before" ] || fail "the game did not start before the launcher closed"
echo "PASS: newcomer's path (screenshots in $ART)"
