# Shared by the idle test and the start-up benchmark (sourced, after
# tests/e2e/lib.sh): the real launcher on a ready screen under openbox, with an
# art image beside it or with the animated placeholder, another window in
# front of it or iconified, and its frames, CPU and memory watched from
# outside with window_probe.
#
# Needs DISPLAY (a private Xvfb), LAUNCHER, TEST_SERVER (the test server program),
# PROBE (window_probe), LAYOUT_PROBE (tests/ui/layout_probe.cpp) and ART (a
# fresh folder for the work and the pictures). SCENE_SCALE (1 or 2, default
# 1) is the launcher's interface scale, set in each home's config.ini (the
# screen must hold the window at that scale).

# shellcheck source=tests/support/test_server.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/test_server.sh"

# scene_begin RATE: serves the end-to-end test game at RATE bytes per second
# (0: no limit), starts openbox, and stops everything when the script ends.
scene_begin() {
  trap scene_end EXIT
  "$(dirname "${BASH_SOURCE[0]}")/../e2e/make-e2e-game.sh" "$ART/game"
  start_test_server "$TEST_SERVER" "$ART" "rate $1" "file /api/manifest $ART/game/manifest.json" \
    "folder /api/download/ $ART/game/files"
  SERVER=$server_url
  openbox --sm-disable >"$ART/openbox.log" 2>&1 &
  scene_wm_pid=$!
  # The window manager announces itself on the root window once it runs.
  for _ in $(seq 1 300); do
    kill -0 "$scene_wm_pid" 2>/dev/null || fail "openbox ended: $(cat "$ART/openbox.log")"
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  fail "openbox did not start"
}

scene_end() {
  stop_launcher
  local pid
  stop_test_server
  for pid in ${scene_other_pid:-} ${scene_wm_pid:-}; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  scene_other_pid=
}

# scene_launcher NAME art|placeholder: a copy of the launcher with its assets
# in ART/NAME, with a 1920 × 1080 art image or without one; prints its path.
scene_launcher() {
  local dir="$ART/$1"
  mkdir -p "$dir"
  cp "$LAUNCHER" "$dir/"
  cp -r "$(dirname "$LAUNCHER")/assets" "$dir/"
  # The window's accessibility module, loaded from beside the program (a
  # build has it there; an installed launcher keeps it in its lib folder).
  local module
  module="$(dirname "$LAUNCHER")/ondrel-accessibility.so"
  if [ -f "$module" ]; then cp "$module" "$dir/"; fi
  rm -f "$dir/assets/art.png"
  if [ "$2" = art ]; then
    convert -size 1080x1920 gradient:'#1d3b4f-#c98a3a' -rotate 90 PNG32:"$dir/assets/art.png" ||
      fail "cannot write the art image"
  fi
  echo "$dir/$(basename "$LAUNCHER")"
}

# scene_home HOME: a home whose config.ini sets the scene's interface scale;
# prints the game folder in it.
scene_home() {
  mkdir -p "$1/.config/OndrelLauncher"
  echo "ui_scale=$((${SCENE_SCALE:-1} * 100))" > "$1/.config/OndrelLauncher/config.ini"
  echo "$1/.local/share/OndrelLauncher/Games/e2e-quest"
}

# scene_install HOME: the test game already in place, so the launcher comes to
# its ready screen after checking the files.
scene_install() {
  local folder
  folder=$(scene_home "$1")
  mkdir -p "$folder"
  cp -r "$ART/game/files/." "$folder/"
}

# scene_ready NAME art|placeholder: starts that launcher on the installed game
# with a home of its own, gives it focus and waits for the ready screen.
scene_ready() {
  stop_launcher
  LAUNCHER_RUN=$(scene_launcher "$1" "$2")
  HOME_DIR="$ART/$1/home"
  scene_install "$HOME_DIR"
  LAUNCHER=$LAUNCHER_RUN start_launcher
  LAYOUT_SCALE=${SCENE_SCALE:-1} probe_layout
  xdotool windowactivate --sync "$wid" 2>/dev/null
  # The pointer off every button, so that no hover colours the screen.
  # shellcheck disable=SC2046
  xdotool mousemove $(away)
  wait_state ready "$1-ready" 30
}

# scene_download NAME: the launcher of the last scene_ready with a home of its
# own where the game is not installed yet, focused, its download started with
# Enter alone (the focused "Установить") and shown under way.
scene_download() {
  stop_launcher
  HOME_DIR="$ART/$1-home"
  scene_home "$HOME_DIR" > /dev/null
  LAUNCHER=$LAUNCHER_RUN start_launcher
  LAYOUT_SCALE=${SCENE_SCALE:-1} probe_layout
  xdotool windowactivate --sync "$wid" 2>/dev/null
  # shellcheck disable=SC2046
  xdotool mousemove $(away)
  wait_state needs-download "$1-needed" 30
  xdotool key --window "$wid" Return
  wait_state downloading "$1-1" 10
}

# scene_other_window: a small window over the launcher's lower right corner,
# with the focus.
scene_other_window() {
  xlogo -geometry 240x180+800+520 >/dev/null 2>&1 &
  scene_other_pid=$!
  other_wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^xlogo$' 2>/dev/null | head -n 1)
  [ -n "$other_wid" ] || fail "no other window"
  xdotool windowactivate --sync "$other_wid" 2>/dev/null || fail "the other window did not take the focus"
}

scene_iconify() {
  xdotool windowminimize --sync "$wid" 2>/dev/null || fail "the launcher was not iconified"
}

# scene_watch SECONDS: the launcher's frames, CPU and memory over SECONDS
# (window_probe --watch), kept in $watched and shown indented.
scene_watch() {
  watched=$("$PROBE" --watch "$launcher_pid" "$wid" "$1") || fail "window_probe failed"
  sed 's/^/   /' <<< "$watched"
}

# scene_calm MOST: half a second of watching sees the window report at most
# MOST frames (a watch always sees one as it begins).
scene_calm() {
  local frames
  frames=$("$PROBE" --watch "$launcher_pid" "$wid" 0.5 | awk '$1 == "idle_frames" { print $2 }')
  [ -n "$frames" ] && [ "$frames" -le "$1" ]
}

# scene_settle MOST: waits (at most 10 s) until the launcher has taken in
# what just changed (focus, the art, iconified) and draws at most MOST frames
# in half a second.
scene_settle() {
  wait_for 10 scene_calm "$1" || fail "the launcher did not settle to $1 frames in half a second"
}

# watched KEY: a figure of the last scene_watch.
watched() {
  local v
  v=$(awk -v k="$1" '$1 == k { print $2 }' <<< "$watched")
  [ -n "$v" ] || fail "window_probe gave no $1"
  echo "$v"
}
