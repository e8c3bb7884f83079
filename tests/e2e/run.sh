#!/usr/bin/env bash
# Runs one end-to-end driver (newcomer, settings_scroll, hidpi ...) against the local
# test server: writes the test game, serves it (at 640 KiB/s for the
# newcomer, who pauses), drives the launcher under a private Xvfb, stops the
# server.
#
#   run.sh DRIVER LAUNCHER LAYOUT_PROBE TEST_SERVER ARTIFACT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver=$1 launcher=$2 layout_probe=$3 server_bin=$4 art=$5
for tool in Xvfb xdotool import convert openssl curl; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

# shellcheck source=tests/support/test_server.sh
. "$here/../support/test_server.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-e2e.XXXXXX")
trap 'stop_test_server; rm -rf "$work"' EXIT

"$here/make-e2e-game.sh" "$work/game"
rate=0
# The newcomer pauses; the accessibility driver reads the bar growing.
case "$driver" in newcomer|accessibility) rate=$((640 * 1024)) ;; esac
start_test_server "$server_bin" "$work" "rate $rate" "file /api/manifest $work/game/manifest.json" \
  "folder /api/download/ $work/game/files"
echo "test server: $server_url"
"$here/../support/with-xvfb.sh" "$here/$driver.sh" "$launcher" "$layout_probe" "$server_url" "$art"
