#!/usr/bin/env bash
# The real launcher on a private session bus with the accessibility bus
# (at-spi2-core), driven from its accessibility tree alone by
# accessibility.py, as a screen reader would; screenshots and the log stay in
# ARTIFACT_DIR.
#
#   accessibility.sh LAUNCHER LAYOUT_PROBE SERVER_URL ARTIFACT_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
# shellcheck source=tests/support/a11y_session.sh
. "$here/../support/a11y_session.sh"
begin_run "$0" "$@"
a11y_session "$0" "$@"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing (tools/setup.sh installs it)"

start_launcher
game="$HOME_DIR/.local/share/OndrelLauncher/Games/*/bin/launched.log"  # make-e2e-game.sh: beside bin/start.sh
timeout 150 /usr/bin/python3 "$here/accessibility.py" "$(config_file)" "$game" "$wid" ||
  fail "the accessibility tree did not carry the player through"
shot final > /dev/null
