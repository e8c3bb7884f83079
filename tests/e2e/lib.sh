# Shared by the end-to-end drivers (sourced): start the launcher with a
# private home, take screenshots of its window, read colours where the
# layout puts things, click there, wait for what a step should show.
#
# The window sits at (0, 0) (no window manager). Where its elements are comes
# from the layout code itself: probe_layout runs tests/ui/layout_probe.cpp
# for the game the server offers and sets the L_* rectangles ("x y w h").
#
# Needs: LAUNCHER, LAYOUT_PROBE, ART (artifact folder), HOME_DIR; optional
# LAUNCH_WRAPPER (a command put before the launcher, split on blanks).
here_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/support/wait_for.sh
. "$here_lib/../support/wait_for.sh"

# begin_run SCRIPT LAUNCHER LAYOUT_PROBE SERVER_URL ARTIFACT_DIR: checks the
# arguments, reruns SCRIPT under a private Xvfb when there is no display,
# empties the artifact folder and stops the launcher when the script ends.
begin_run() {
  local script=$1
  shift
  [ $# -eq 4 ] || { echo "usage: $script LAUNCHER LAYOUT_PROBE SERVER_URL ARTIFACT_DIR" >&2; exit 2; }
  [ -n "${DISPLAY:-}" ] || exec "$here_lib/../support/with-xvfb.sh" "$script" "$@"
  LAUNCHER=$1 LAYOUT_PROBE=$2 SERVER=$3
  artifact_folder "$4"
  trap stop_launcher EXIT
}

# artifact_folder DIR: empties DIR (never / or nothing) for the run's
# screenshots and logs; sets ART to it and HOME_DIR to the home inside it.
artifact_folder() {
  case "$1" in ""|/) echo "refusing artifact folder '$1'" >&2; exit 2 ;; esac
  rm -rf "$1"
  mkdir -p "$1"
  ART=$(cd "$1" && pwd)
  HOME_DIR="$ART/home"
}

fail() {
  echo "FAIL: $*" >&2
  # Only a window that is still there: import asks for a click to pick one
  # in place of a window that is gone, and would wait for it for ever.
  [ -n "${wid:-}" ] && xdotool getwindowname "$wid" >/dev/null 2>&1 &&
    timeout 10 import -window "$wid" "$ART/failure.png" 2>/dev/null
  [ -f "$ART/launcher.log" ] && sed 's/^/  launcher: /' "$ART/launcher.log" >&2
  exit 1
}
step() { echo "-- $*"; }

# Starts the launcher with its own home (settings and installed game inside).
start_launcher() {
  mkdir -p "$HOME_DIR"
  # shellcheck disable=SC2086
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$HOME_DIR" ONDREL_SERVER="$SERVER" \
    ${LAUNCH_WRAPPER:-} "$LAUNCHER" >> "$ART/launcher.log" 2>&1 &
  launcher_pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Ondrel Launcher$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] || fail "no launcher window within 20 s"
}

stop_launcher() {
  [ -n "${launcher_pid:-}" ] || return 0
  kill "$launcher_pid" 2>/dev/null
  wait "$launcher_pid" 2>/dev/null
  launcher_pid=
}

config_file() { echo "$HOME_DIR/.config/OndrelLauncher/config.ini"; }

# layout VAR STATE KIND [NAME]: sets VAR to "x y w h" of that element of the
# probe's screen STATE (NAME ending in '*': a line that begins so), or fails.
layout() {
  local var=$1 r
  r=$(awk -v s="$2" -v k="$3" -v n="${4:-}" '$1 == s && $2 == k {
      name = $0
      for (i = 0; i < 6; i++) sub(/^[^ ]+ /, "", name)
      if (n == "" || name == n || (n ~ /\*$/ && index(name, substr(n, 1, length(n) - 1)) == 1)) { print $3, $4, $5, $6; exit }
    }' "$ART/layout.txt")
  [ -n "$r" ] || fail "the layout probe shows no $3 ${4:-} on the $2 screen"
  printf -v "$var" '%s' "$r"
}

# probe_layout: the layout of every screen the drivers look at, for the game
# the server offers installed under HOME_DIR, at the interface scale
# LAYOUT_SCALE (default 1): the L_* rectangles.
probe_layout() {
  curl -sf -X POST "$SERVER/api/manifest" -o "$ART/manifest.json" || fail "cannot read the manifest from $SERVER"
  "$LAYOUT_PROBE" --scale "${LAYOUT_SCALE:-1}" --manifest "$ART/manifest.json" \
    --install-dir "$HOME_DIR/.local/share/OndrelLauncher/Games" \
    needs-download downloading ready ready+settings ready+settings+end ready+notice ready+notice+settings \
    ready+notice+settings+end error > "$ART/layout.txt" ||
    fail "the layout probe failed"
  layout L_MAIN needs-download button 'Установить'  # the card's main button, whatever its label
  layout L_STATUS needs-download text 'Игра ещё не установлена'
  layout L_LABEL needs-download text 'Установить'
  layout L_READY ready text 'Установлена последняя версия'
  # The ready screen's own main button: the game's folder above it wraps
  # onto more lines than the other screens' lines when its path is long.
  layout L_PLAY ready button 'Играть'
  layout L_CARD_TOP ready text 'Игра'
  layout L_SETTINGS ready button 'Настройки'
  layout L_SUPPORT ready button 'Поддержка'
  layout L_FOOTER ready text 'Сервер:*'
  layout L_BAR downloading bar
  layout L_PAUSE downloading button 'Пауза'
  layout L_OPEN_COLUMN ready+settings column
  layout L_CHECKBOX ready+settings checkbox 'Закрывать лаунчер после запуска игры'
  layout L_CHECKBOX_LABEL ready+settings text 'Закрывать лаунчер после запуска игры'
  layout L_OPEN_PLAY ready+settings button 'Играть'
  layout L_HIDE ready+settings button 'Скрыть настройки'
  layout L_NOTICE ready+notice notice
  layout L_NOTICE_SETTINGS ready+notice button 'Настройки'
  layout L_SETTINGS_AREA ready+settings settings
  layout L_END_CHECKBOX ready+settings+end checkbox 'Закрывать лаунчер после запуска игры'
  layout L_END_CHECKBOX_LABEL ready+settings+end text 'Закрывать лаунчер после запуска игры'
  layout L_NOTICE_PLAY ready+notice+settings button 'Играть'
  layout L_NOTICE_AREA ready+notice+settings settings
  layout L_NOTICE_CHECKBOX ready+notice+settings+end checkbox 'Закрывать лаунчер после запуска игры'
  layout L_ERROR error notice
}

# middle X Y W H: "x y" of the rectangle's middle.
middle() { echo $(($1 + $3 / 2)) $(($2 + $4 / 2)); }
# within X Y W H CX CY CW CH: the middle of the part of the first rectangle
# inside the second (a button partly scrolled out of its column).
within() {
  local top=$(($2 > $6 ? $2 : $6)) bottom=$(($2 + $4 < $6 + $8 ? $2 + $4 : $6 + $8))
  echo $(($1 + $3 / 2)) $(((top + bottom) / 2))
}

# shot NAME: a screenshot of the window as ART/NAME.png; prints its path.
shot() {
  import -window "$wid" "$ART/$1.png" 2>/dev/null || fail "screenshot $1 failed"
  echo "$ART/$1.png"
}

# pixels FILE X Y W H: "x y r g b" for every pixel of the rectangle.
pixels() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- 2>/dev/null |
    awk -v ox="$2" -v oy="$3" -F'[,:() ]+' 'NR > 1 { print $1 + ox, $2 + oy, $3, $4, $5 }'
}

# Colour tests on r, g, b (awk expressions).
ACCENT='r < 40 && g > 215 && b > 165 && b < 240'   # 0,255,204
BRIGHT='r > 200 && g > 200 && b > 200'             # text 236,239,243
INK='r < 70 && g < 110 && b < 100 && g > 10'       # accent ink 3,26,20 on the accent face
OUTLINE='r > 46 && r < 58 && g > 53 && g < 65 && b > 65 && b < 77'  # 52,59,71
MUTED='b > 90 && r < 140 && b - r > 15'            # footer text 125,134,149 and its edges

# count FILE X Y W H COND: how many pixels of the rectangle meet COND.
count() {
  pixels "$1" "$2" "$3" "$4" "$5" | awk "{ r = \$3; g = \$4; b = \$5; if ($6) n++ } END { print n + 0 }"
}

# span FILE X Y W H COND: "minx maxx" of the pixels meeting COND, or "none".
span() {
  pixels "$1" "$2" "$3" "$4" "$5" | awk "BEGIN { lo = -1 } { r = \$3; g = \$4; b = \$5;
    if ($6) { if (lo < 0 || \$1 < lo) lo = \$1; if (\$1 > hi) hi = \$1 } }
    END { if (lo < 0) print \"none\"; else print lo, hi }"
}

# segments FILE: lit segments of the download bar (runs of accent on its middle row).
segments() {
  local x y w h
  read -r x y w h <<< "$L_BAR"
  pixels "$1" "$x" $((y + h / 2)) "$w" 1 | awk "{ r = \$3; g = \$4; b = \$5; lit = ($ACCENT);
    if (lit && !was) n++; was = lit } END { print n + 0 }"
}

# crop_digest FILE X Y W H: a digest of the rectangle's pixels (same text, same digest).
crop_digest() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 rgb:- | sha256sum | cut -d' ' -f1
}

# row RECT: the rectangle widened to the panel (the main button's width).
row() {
  local x y w h mx my mw mh
  read -r x y w h <<< "$1"
  read -r mx my mw mh <<< "$L_MAIN"
  echo "$mx" "$y" "$mw" "$h"
}

# state_of FILE: the screen shown, from the colours where the layout puts
# things (game card not scrolled), each screen's by its own layout:
# downloading, ready, needs-download, error or busy.
state_of() {
  local f=$1 x y w h
  # The error first: its screen may show "Играть" too (an installed release
  # whose signature only aged) where the other screens have their buttons.
  read -r x y w h <<< "$L_ERROR"
  if [ "$(count "$f" "$x" "$y" 4 "$h" 'r > 220 && g < 40 && b > 60 && b < 110')" -gt $((h * 5 / 2)) ]; then
    echo error
    return
  fi
  read -r x y w h <<< "$L_BAR"
  if [ "$(count "$f" "$x" "$y" "$w" 1 "$OUTLINE")" -gt $((w * 3 / 4)) ]; then
    echo downloading
    return
  fi
  read -r x y w h <<< "$L_PLAY"
  if [ "$(count "$f" $((x + 16)) "$y" 1 "$h" "$ACCENT")" -gt $((h / 2)) ]; then
    read -r x y w h <<< "$L_READY"
    if [ "$(count "$f" "$x" "$y" "$w" "$h" "$ACCENT")" -gt 20 ]; then echo ready; return; fi
  fi
  read -r x y w h <<< "$L_MAIN"
  if [ "$(count "$f" $((x + 16)) "$y" 1 "$h" "$ACCENT")" -gt $((h / 2)) ]; then
    echo needs-download
  else
    echo busy
  fi
}

# shows STATE NAME: a screenshot as ART/NAME.png shows STATE (the launcher still runs).
shows() {
  kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended while waiting for $1"
  [ "$(state_of "$(shot "$2")")" = "$1" ]
}

# wait_state STATE NAME [SECONDS]: screenshots until the screen shows STATE;
# the last one stays as ART/NAME.png.
wait_state() {
  wait_for "${3:-30}" shows "$1" "$2" || fail "no $1 screen within ${3:-30} s (last seen: $(state_of "$ART/$2.png"), $ART/$2.png)"
}

# pixels_over NAME RECT COND LEAST: a screenshot as ART/NAME.png has at least
# LEAST pixels meeting COND in RECT ("x y w h").
pixels_over() {
  local x y w h
  read -r x y w h <<< "$2"
  [ "$(count "$(shot "$1")" "$x" "$y" "$w" "$h" "$3")" -ge "$4" ]
}

# ticked NAME RECT: a screenshot as ART/NAME.png shows the checkbox at RECT
# ticked; unticked NAME RECT: not ticked.
ticked() { pixels_over "$1" "$2" "$ACCENT" 21; }
unticked() { ! pixels_over "$1" "$2" "$ACCENT" 1; }

# config_says LINE: config.ini holds LINE.
config_says() { grep -qx "$1" "$(config_file)" 2>/dev/null; }

# launcher_ended: the launcher's process is gone.
launcher_ended() { ! kill -0 "$launcher_pid" 2>/dev/null; }

# click X Y: a left click at window coordinates, then the pointer away from
# every button (in the window's bottom right corner), so that hover effects
# do not colour the next screenshot.
click() {
  # shellcheck disable=SC2046
  xdotool mousemove --window "$wid" "$1" "$2" click 1 mousemove $(away)
}

# away: "x y" on the screen near the window's bottom right corner, where
# nothing is drawn; on the screen, so that the pointer gets there also when
# the click closed the window (a game started with close-after-start), and
# never stays over the place of a button of the next window.
away() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  echo $((X + WIDTH - 10)) $((Y + HEIGHT - 10))
}

# The game folder (the one folder under the installation folder), once known.
game_folder() {
  local install
  install=$(sed -n 's/^install=//p' "$(config_file)" 2>/dev/null)
  [ -n "$install" ] || install="$HOME_DIR/.local/share/OndrelLauncher/Games"
  find "$install" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1
}

# The installed files against the manifest: the same multiset of digests.
check_installed_files() {
  local folder=$1 want have
  want=$(curl -sf -X POST "$SERVER/api/manifest" | grep -o '"sha256" *: *"[0-9a-f]*"' | grep -o '[0-9a-f]\{64\}' | sort)
  [ -n "$want" ] || fail "cannot read the manifest from $SERVER"
  have=$(cd "$folder" && find . -type f ! -name .ondrel_state ! -name .ondrel_release ! -name '*.part' ! -name "${E2E_MARKER:-launched.log}" \
    -exec sha256sum {} + | cut -d' ' -f1 | sort)
  [ "$want" = "$have" ] || fail "installed files differ from the manifest in $folder"
}

# launches FOLDER: how many times the game left its mark.
launches() {
  local marker
  marker=$(find "$1" -name "${E2E_MARKER:-launched.log}" -type f 2>/dev/null | head -n 1)
  if [ -n "$marker" ]; then wc -l < "$marker"; else echo 0; fi
}
