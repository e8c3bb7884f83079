#!/usr/bin/env bash
# Runs one end-to-end driver (newcomer, settings_scroll, hidpi ...) against the local
# test server: writes the test game, serves it (at 640 KiB/s for the
# newcomer, who pauses), drives the launcher under a private Xvfb, stops the
# server.
#
#   run.sh DRIVER LAUNCHER E2E_SERVER ARTIFACT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver=$1 launcher=$2 server_bin=$3 art=$4
for tool in Xvfb xdotool import convert openssl curl; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-e2e.XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT

"$here/make-e2e-game.sh" "$work/game"
mkfifo "$work/url"
rate=0
[ "$driver" = newcomer ] && rate=$((640 * 1024))
"$server_bin" "$work/game/files" "$work/game/manifest.json" "$rate" > "$work/url" &
server_pid=$!
read -r url < "$work/url" || { echo "e2e: the test server did not start" >&2; exit 1; }
echo "test server: $url"
"$here/../support/with-xvfb.sh" "$here/$driver.sh" "$launcher" "$url" "$art"
