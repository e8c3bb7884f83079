#!/usr/bin/env bash
# Without any display the launcher exits with status 1 and says why on stderr.
set -u
out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$(mktemp -d)" timeout 20 "$1" 2>&1 >/dev/null)
status=$?
[ $status -eq 1 ] || { echo "FAIL: exit status $status"; exit 1; }
echo "$out" | grep -q '^GLFW [0-9]*: ' || { echo "FAIL: no 'GLFW <code>: ' line in: $out"; exit 1; }
echo "PASS"
