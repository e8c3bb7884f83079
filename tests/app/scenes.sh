# Shared by the idle test and the start-up benchmark (sourced, after
# tests/e2e/lib.sh): the real launcher on a ready screen under openbox, with an
# art image beside it or with the animated placeholder, another window in
# front of it or iconified, and its frames, CPU and memory watched from
# outside with window_probe.
#
# Needs DISPLAY (a private Xvfb), LAUNCHER, E2E_SERVER (tests/e2e/e2e_server),
# PROBE (window_probe) and ART (a fresh folder for the work and the pictures).
# SCENE_SCALE (1 or 2, default 1) is the launcher's interface scale, set in
# each home's config.ini; the screen must hold the window at that scale.

# scene_begin RATE: serves the end-to-end test game at RATE bytes per second
# (0: no limit), starts openbox, and stops everything when the script ends.
scene_begin() {
  trap scene_end EXIT
  "$(dirname "${BASH_SOURCE[0]}")/../e2e/make-e2e-game.sh" "$ART/game"
  mkfifo "$ART/url"
  "$E2E_SERVER" "$ART/game/files" "$ART/game/manifest.json" "$1" > "$ART/url" &
  scene_server_pid=$!
  read -r SERVER < "$ART/url" || fail "the test server did not start"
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
  for pid in ${scene_other_pid:-} ${scene_wm_pid:-} ${scene_server_pid:-}; do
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

# scene_pointer_away: the pointer off every button (bottom right), so that no
# hover colours the screen.
scene_pointer_away() {
  local s=${SCENE_SCALE:-1}
  xdotool mousemove --window "$wid" $((970 * s)) $((590 * s))
}

# scene_checked FOLDER: waits until the launcher has checked the game folder
# (its digest cache is written), for at most 30 s.
scene_checked() {
  for _ in $(seq 1 300); do
    [ -f "$1/.ondrel_state" ] && return 0
    kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended while checking"
    sleep 0.1
  done
  fail "the game folder was not checked within 30 s"
}

# scene_ready NAME art|placeholder: starts that launcher on the installed game
# with a home of its own, gives it focus and waits for the ready screen.
scene_ready() {
  stop_launcher
  LAUNCHER_RUN=$(scene_launcher "$1" "$2")
  HOME_DIR="$ART/$1/home"
  scene_install "$HOME_DIR"
  LAUNCHER=$LAUNCHER_RUN start_launcher
  xdotool windowactivate --sync "$wid" 2>/dev/null
  scene_pointer_away
  if [ "${SCENE_SCALE:-1}" = 1 ]; then
    wait_state ready "$1-ready" 30
  else
    scene_checked "$HOME_DIR/.local/share/OndrelLauncher/Games/e2e-quest"
  fi
}

# scene_download NAME: the launcher of the last scene_ready with a home of its
# own where the game is not installed yet, focused, its download started with
# Enter alone (the focused "Установить") and under way: its partial file grows.
scene_download() {
  local folder
  stop_launcher
  HOME_DIR="$ART/$1-home"
  folder=$(scene_home "$HOME_DIR")
  LAUNCHER=$LAUNCHER_RUN start_launcher
  xdotool windowactivate --sync "$wid" 2>/dev/null
  scene_pointer_away
  scene_checked "$folder"
  # Enter again until the download shows on disk: the check may still be
  # publishing its answer, and the download's screen takes no Enter.
  for _ in $(seq 1 20); do
    xdotool key --window "$wid" Return
    sleep 0.5
    [ -n "$(find "$folder" -name '*.part' -size +0 2>/dev/null)" ] && return 0
  done
  fail "Enter did not start the download"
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

# watched KEY: a figure of the last scene_watch.
watched() {
  local v
  v=$(awk -v k="$1" '$1 == k { print $2 }' <<< "$watched")
  [ -n "$v" ] || fail "window_probe gave no $1"
  echo "$v"
}
