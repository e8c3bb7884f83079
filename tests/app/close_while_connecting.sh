#!/usr/bin/env bash
# The real launcher under Xvfb, closed while its manifest request waits on a
# server that accepts and never answers: the window disappears at once and
# the process ends with status 0 within a second.
# Usage: close_while_connecting.sh <launcher> <x_close_window> <test_server>
set -u
launcher=$1 closer=$2 server=$3
support=$(cd "$(dirname "$0")/../support" && pwd)
. "$support/test_server.sh"
. "$support/wait_for.sh"
work=$(mktemp -d)
pid=
trap 'kill $pid 2>/dev/null; stop_test_server; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

start_test_server "$server" "$work" "silent /"
mkdir -p "$work/home"
HOME="$work/home" ONDREL_SERVER="$server_url" "$launcher" 2>"$work/stderr" &
pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Ondrel Launcher$' | head -n 1)
[ -n "$wid" ] || fail "no window"
# Inside the request, which would wait 60 s: the server has its head.
wait_for 20 server_log_has '^started [0-9]+ POST /api/manifest$' || fail "the manifest request never came"

"$closer" "$wid" || fail "could not send the close request"
gone= ended=
for i in $(seq 1 40); do  # 25 ms steps, 1 s in all
  [ -z "$gone" ] && ! xdotool search --onlyvisible --name '^Ondrel Launcher$' >/dev/null 2>&1 && gone=$i
  kill -0 $pid 2>/dev/null || { ended=$i; break; }
  sleep 0.025
done
[ -n "$gone" ] || fail "the window was still shown 1 s after the close request"
[ -n "$ended" ] || fail "still running 1 s after the close request"
wait $pid
status=$?
pid=
[ $status -eq 0 ] || fail "exit status $status; stderr: $(cat "$work/stderr")"
echo "PASS (window gone after about $((gone * 25)) ms, process ended after about $((ended * 25)) ms)"
