#!/usr/bin/env bash
# The README's demo command, tools/run.sh, as a newcomer runs it: its
# launcher asks for the signed statement and offers the demo game; started
# with DEMO_SIGNING_KEY (the release signed by a key the launcher does not
# trust) the same launcher refuses the release in the window's words, and
# asks the demo server for no game file.
#
#   demo.sh SOURCE_DIR BUILD_DIR LAYOUT_PROBE PUBLISH ARTIFACT_DIR
#
# tools/run.sh configures and builds SOURCE_DIR/build itself: the test runs
# only when that is the build under test, configured as tools/test.sh does
# (anything else would be reconfigured or rebuilt under the running tests);
# skipped (77) otherwise.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 5 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR LAYOUT_PROBE PUBLISH ARTIFACT_DIR" >&2; exit 2; }
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd -P) LAYOUT_PROBE=$3 publish=$4 art_dir=$5
if [ "$(cd "$src/build" 2>/dev/null && pwd -P)" != "$build" ] ||
  ! grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$build/CMakeCache.txt" ||
  ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
  echo "SKIPPED: tools/run.sh builds $src/build as RelWithDebInfo with Ninja; the build under test is $build"
  exit 77
fi
[ -n "${DISPLAY:-}" ] || exec "$here/../support/with-xvfb.sh" "$0" "$@"

# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
artifact_folder "$art_dir"
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-demo-test.XXXXXX")
demo_pid=
stop_demo() {
  # The demo ends when its launcher does; it then stops its nginx.
  [ -n "${launcher_pid:-}" ] && kill "$launcher_pid" 2>/dev/null
  launcher_pid= wid=
  if [ -n "$demo_pid" ]; then
    wait_for 30 demo_ended || { kill "$demo_pid" 2>/dev/null; fail "the demo did not end with its launcher"; }
    wait "$demo_pid" 2>/dev/null
  fi
  demo_pid=
}
demo_ended() { ! kill -0 "$demo_pid" 2>/dev/null; }
trap 'stop_demo; rm -rf "$work"' EXIT

# demo NAME [VAR=VALUE...]: starts tools/run.sh with a home of its own and
# waits for its window; sets SERVER and NGINX_LOGS from what it prints.
demo() {
  local name=$1 line
  shift
  HOME_DIR="$ART/$name-home"
  log="$ART/$name.log"
  (cd "$src" && exec env "$@" DEMO_HOME="$HOME_DIR" tools/run.sh) > "$log" 2>&1 &
  demo_pid=$!
  wait_for 120 grep -q '^demo server: ' "$log" || fail "$name: tools/run.sh started no demo server (see $log)"
  line=$(grep '^demo server: ' "$log")
  SERVER=$(sed -n 's/^demo server: \(http:[^ ]*\) .*/\1/p' <<< "$line")
  NGINX_LOGS=$(sed -n 's/.*logs in \([^)]*\)).*/\1/p' <<< "$line")
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Ondrel Launcher$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] || fail "$name: no launcher window within 30 s (see $log)"
  launcher_pid=$(xdotool getwindowpid "$wid") || fail "$name: the window names no process"
}
asked_for_files() { grep -E '"(GET|HEAD) /api/(download|blocks|objects)/' "$NGINX_LOGS/access.log"; }
statement_served() { grep -q '"GET /api/release HTTP/[0-9.]*" 200 ' "$NGINX_LOGS/access.log"; }

step "tools/run.sh: the launcher checks the demo's signed release and offers the game"
demo signed
probe_layout
wait_state needs-download 01-signed 60
statement_served || fail "the demo's launcher never asked for the signed statement"
grep -q '^ondrel-launcher: ' "$log" && fail "the demo's launcher reported a failure: $(grep '^ondrel-launcher: ' "$log")"
stop_demo

step "tools/run.sh with a release signed by another key: refused"
"$publish" keygen "$work/foreign" > /dev/null || fail "ondrel-publish keygen failed"
demo foreign DEMO_SIGNING_KEY="$work/foreign/ondrel-signing.key"
text="Выпуск не подписан доверенным ключом"
wait_for 60 grep -qF "ondrel-launcher: $text" "$log" || fail "the launcher did not say \"$text\" (see $log)"
wait_state error 02-foreign 20
statement_served || fail "the launcher never asked for the signed statement"
hits=$(asked_for_files)
[ -z "$hits" ] || fail "the launcher asked for game files of a release it refused: $hits"
[ -z "$(game_folder)" ] || fail "a game folder was made for a refused release"
stop_demo
echo "PASS: the demo's launcher checks its release and refuses one signed by another key"
