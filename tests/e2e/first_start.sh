#!/usr/bin/env bash
# The launcher's first start against a server, under a display: it fetches the
# manifest, checks the empty game folder and stops at "Игра ещё не
# установлена". Seen on disk: the game folder then holds only an empty digest
# cache (verification ran, nothing was confirmed or downloaded). A screenshot
# goes to ARTIFACTS. The caller sets HOME and ONDREL_SERVER.
#
#   first_start.sh LAUNCHER HOME ARTIFACTS
set -u
launcher=$1 home=$2 artifacts=$3
. "$(dirname "$0")/../support/wait_for.sh"
. "$(dirname "$0")/../support/window_shot.sh"
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$artifacts"
games="$home/.local/share/OndrelLauncher/Games"

"$launcher" > "$artifacts/first-start.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT

# checked: the game folder has its digest cache, or the launcher ended.
checked() { [ -e "$games/ondrel-demo/.ondrel_state" ] || ! kill -0 $pid 2>/dev/null; }
wait_for 30 checked
kill -0 $pid 2>/dev/null || fail "the launcher ended: $(cat "$artifacts/first-start.log")"
[ -e "$games/ondrel-demo/.ondrel_state" ] || fail "no verified game folder after 30 s (manifest not fetched over HTTPS?)"
[ "$(ls -A "$games/ondrel-demo")" = ".ondrel_state" ] || fail "unexpected files: $(ls -A "$games/ondrel-demo")"
[ ! -s "$games/ondrel-demo/.ondrel_state" ] || fail "the digest cache confirms files that were never installed"

wid=$(timeout 20 xdotool search --sync --name '^Ondrel Launcher$' | head -n 1)
[ -n "$wid" ] || fail "no launcher window"
wait_for 20 window_drawn "$wid" "$artifacts/first-start.png" || fail "the window shows no frame"
kill -0 $pid 2>/dev/null || fail "the launcher ended early"
echo "PASS: first start over HTTPS reached the not-installed state"
