#!/usr/bin/env bash
# The real launcher on a private session bus with the accessibility bus
# (at-spi2-core), driven from its accessibility tree alone by
# accessibility.py, as a screen reader would; then a start whose server is
# gone, its error heard. Screenshots and the log stay in ARTIFACT_DIR.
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

step "the server gone: the error announced"
stop_launcher
# A port just closed: nothing listens there.
SERVER="http://127.0.0.1:$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# The driver listens before the launcher starts: its first frames already
# show the error. It marks the file once it does.
listening="$ART/driver-listening"
timeout 60 /usr/bin/python3 "$here/accessibility.py" "$(config_file)" "$game" "$listening" server-gone &
driver=$!
wait_for 20 test -e "$listening" || fail "the driver did not start listening"
start_launcher
wait "$driver" || fail "the error was not heard"
shot server-gone > /dev/null
