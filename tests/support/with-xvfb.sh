#!/usr/bin/env bash
# Runs a command against a private Xvfb display and stops the server
# afterwards, whatever the command's outcome. Xvfb picks the display number
# itself (-displayfd), so runs started at the same moment never share one.
# ONDREL_XVFB_SCREEN sets the screen (default 1280x800x24). -noreset: the
# server keeps its state (resources, the root window's properties) when its
# last client goes, so a program restarted in between meets the same server,
# never one in the middle of a reset.
set -u
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${ONDREL_XVFB_SCREEN:-1280x800x24}" -nolisten tcp -noreset 3>"$number" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$number"' EXIT
display=
for _ in $(seq 1 200); do
  # Xvfb writes the number once it accepts connections.
  grep -q '^[0-9][0-9]*$' "$number" && { display=$(cat "$number"); break; }
  kill -0 $xvfb 2>/dev/null || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -n "$display" ] || { echo "with-xvfb: Xvfb did not report a display" >&2; exit 1; }
DISPLAY=":$display" "$@"
