#!/usr/bin/env bash
# A newcomer's path with the real launcher, driven by clicks at the laid-out
# positions and checked on screenshots and on disk:
#   start → "Игра ещё не установлена" → "Установить" → the download view with
#   a moving bar → "Пауза" → "Продолжить загрузку" → continue → "Установлена
#   последняя версия" (files equal to the manifest) → settings: untick
#   close-after-start → "Играть" starts the game, the launcher stays open →
#   tick it again → "Играть" starts the game and the launcher closes (status 0).
#
#   newcomer.sh LAUNCHER SERVER_URL ARTIFACT_DIR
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
wait_state needs-download 01-not-installed
first="$ART/01-not-installed.png"
install_label=$(span "$first" 404 250 532 16 "$INK")
[ "$install_label" != none ] || fail "no label on the main button"
status_digest=$(crop_digest "$first" 404 146 532 18)
[ "$(count "$first" 404 146 400 18 "$BRIGHT")" -gt 20 ] || fail "no status line"
folder=$(game_folder)
[ -n "$folder" ] || fail "no game folder after the first check"

step "install: the download view with a moving bar, then pause"
click 670 257
wait_state downloading 02-downloading 10
sleep 0.7
later=$(shot 03-downloading-later)
click 484 317
# Read after the click: the pause has to land while the download runs.
[ "$(state_of "$later")" = downloading ] || fail "the download ended before the pause (serve the game slower)"
a=$(segments "$ART/02-downloading.png")
b=$(segments "$later")
echo "   lit segments: $a, then $b"
[ "$b" -gt "$a" ] || fail "the bar did not move ($a, then $b segments)"

step "paused: the download can be continued"
wait_state needs-download 04-paused 10
paused="$ART/04-paused.png"
continue_label=$(span "$paused" 404 250 532 16 "$INK")
# "Продолжить загрузку" is far wider than "Установить"; both are centred.
read -r il ir <<< "$install_label"
read -r cl cr <<< "$continue_label"
[ $((cr - cl)) -gt $((ir - il + 60)) ] || fail "the button does not offer to continue ($install_label, then $continue_label)"
# No file was confirmed by a check or a finished run: the status line still
# reads "Игра ещё не установлена" above "Продолжить загрузку".
[ "$(crop_digest "$paused" 404 146 532 18)" = "$status_digest" ] || fail "the status line changed after the pause"
[ -n "$(find "$folder" -name '*.part' -size +0)" ] || fail "no partial file kept after the pause"

step "continue: the latest version is installed"
click 670 257
wait_state ready 05-ready 30
check_installed_files "$folder"
[ -z "$(find "$folder" -name '*.part')" ] || fail "partial files left after the download"

step "settings: untick close-after-start"
shift=$(card_shift "$ART/05-ready.png")
click 489 $((403 + shift))
sleep 0.5
settings=$(shot 06-settings)
# The open panel scrolls the column so that all of it shows above the
# footer: its last row, the checkbox, at y 495..538, ticked.
[ "$(count "$settings" 404 495 43 43 "$ACCENT")" -gt 20 ] || fail "the close-after-start checkbox is not shown ticked"
click 425 516
sleep 0.4
shot 07-unticked > /dev/null
[ "$(count "$ART/07-unticked.png" 404 495 43 43 "$ACCENT")" -eq 0 ] || fail "the checkbox is still ticked"
grep -qx 'close_on_launch=0' "$(config_file)" || fail "config.ini does not say close_on_launch=0"

step "play: the game starts and the launcher stays open"
before=$(launches "$folder")
click 670 80   # "Играть" in the scrolled column: y 44..108 (shown from 56), 387 above the checkbox row
for _ in $(seq 1 50); do [ "$(launches "$folder")" -gt "$before" ] && break; sleep 0.1; done
[ "$(launches "$folder")" -gt "$before" ] || fail "the game did not start"
sleep 1
kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher closed although close-after-start is off"
shot 08-played-stays-open > /dev/null

step "play with close-after-start: the launcher closes"
click 425 516
sleep 0.4
grep -qx 'close_on_launch=1' "$(config_file)" || fail "config.ini does not say close_on_launch=1"
before=$(launches "$folder")
shot 09-before-closing-play > /dev/null
click 670 80
for _ in $(seq 1 50); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$launcher_pid" 2>/dev/null && fail "the launcher stayed open with close-after-start on"
wait "$launcher_pid"
code=$?
launcher_pid=
[ "$code" -eq 0 ] || fail "the launcher ended with status $code"
[ "$(launches "$folder")" -gt "$before" ] || fail "the game did not start before the launcher closed"
echo "PASS: newcomer's path (screenshots in $ART)"
