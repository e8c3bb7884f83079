# Shared by the end-to-end drivers (sourced): start the launcher with a
# private home, take screenshots of its window, read colours at laid-out
# positions, click there.
#
# The window is 980 × 600 at (0, 0) (no window manager). Positions below are
# the main panel's layout at content scale 1: panel x 404..936; in the game
# card the status line at y 146 (17 high), the main button at y 225..289, the
# footer line at y 548; in the download view the bar at y 158..192 (lit
# segments at y 164..186) and "Пауза" at x 404..564, y 295..339.
#
# Needs: LAUNCHER, ART (artifact folder), HOME_DIR; optional LAUNCH_WRAPPER
# (a command put before the launcher, split on blanks).

# begin_run SCRIPT LAUNCHER SERVER_URL ARTIFACT_DIR: checks the arguments,
# reruns SCRIPT under a private Xvfb when there is no display, empties the
# artifact folder and stops the launcher when the script ends.
begin_run() {
  local script=$1
  shift
  [ $# -eq 3 ] || { echo "usage: $script LAUNCHER SERVER_URL ARTIFACT_DIR" >&2; exit 2; }
  [ -n "${DISPLAY:-}" ] || exec "$(dirname "$script")/../support/with-xvfb.sh" "$script" "$@"
  LAUNCHER=$1 SERVER=$2 ART=$3
  case "$ART" in ""|/) echo "$script: refusing artifact folder '$ART'" >&2; exit 2 ;; esac
  rm -rf "$ART"
  mkdir -p "$ART"
  HOME_DIR="$ART/home"
  trap stop_launcher EXIT
}

fail() {
  echo "FAIL: $*" >&2
  [ -n "${wid:-}" ] && import -window "$wid" "$ART/failure.png" 2>/dev/null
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
  pixels "$1" 404 175 532 1 | awk "{ r = \$3; g = \$4; b = \$5; lit = ($ACCENT);
    if (lit && !was) n++; was = lit } END { print n + 0 }"
}

# crop_digest FILE X Y W H: a digest of the rectangle's pixels (same text, same digest).
crop_digest() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 rgb:- | sha256sum | cut -d' ' -f1
}

# card_shift FILE: how far the game card's main button sits below its place
# at y 225 (a long folder line wraps and pushes it down).
card_shift() {
  pixels "$1" 420 200 1 120 | awk "{ r = \$3; g = \$4; b = \$5; if (($ACCENT) && !top) top = \$2 }
    END { print (top ? top - 225 : 0) }"
}

# state_of FILE: the screen shown, from the colours at laid-out positions
# (game card not scrolled; its button may sit lower): downloading, ready, needs-download, error or busy.
state_of() {
  local f=$1
  if [ "$(count "$f" 404 158 532 1 "$OUTLINE")" -gt 400 ]; then
    echo downloading
  elif [ "$(count "$f" 420 220 1 100 "$ACCENT")" -gt 40 ]; then
    if [ "$(count "$f" 404 146 400 18 "$ACCENT")" -gt 20 ]; then echo ready; else echo needs-download; fi
  elif [ "$(count "$f" 404 100 4 40 'r > 220 && g < 40 && b > 60 && b < 110')" -gt 100 ]; then
    echo error
  else
    echo busy
  fi
}

# wait_state STATE NAME [SECONDS]: screenshots until the screen shows STATE;
# the last one stays as ART/NAME.png.
wait_state() {
  local want=$1 name=$2 limit=${3:-30} f seen
  local end=$((SECONDS + limit))
  while :; do
    kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended while waiting for $want"
    f=$(shot "$name")
    seen=$(state_of "$f")
    [ "$seen" = "$want" ] && return 0
    [ $SECONDS -lt $end ] || fail "no $want screen within $limit s (last seen: $seen, $f)"
    sleep 0.2
  done
}

# click X Y: a left click at window coordinates.
click() {
  xdotool mousemove --window "$wid" "$1" "$2" click 1
  # Move away, so that hover effects do not colour the next screenshot.
  sleep 0.15
  xdotool mousemove --window "$wid" 970 590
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
  have=$(cd "$folder" && find . -type f ! -name .ondrel_state ! -name '*.part' ! -name "${E2E_MARKER:-launched.log}" \
    -exec sha256sum {} + | cut -d' ' -f1 | sort)
  [ "$want" = "$have" ] || fail "installed files differ from the manifest in $folder"
}

# launches FOLDER: how many times the game left its mark.
launches() {
  local marker
  marker=$(find "$1" -name "${E2E_MARKER:-launched.log}" -type f 2>/dev/null | head -n 1)
  if [ -n "$marker" ]; then wc -l < "$marker"; else echo 0; fi
}
