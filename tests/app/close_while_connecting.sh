#!/usr/bin/env bash
# The real launcher under Xvfb, closed while its manifest request waits on a
# server that accepts and never answers: the window disappears at once and
# the process ends with status 0 within a second.
# Usage: close_while_connecting.sh <launcher> <x_close_window> <silent_port>
set -u
launcher=$1 closer=$2 silent=$3
work=$(mktemp -d)
pid= silent_pid=
trap 'kill $pid 2>/dev/null; exec 7>&-; kill $silent_pid 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

. "$(dirname "$0")/silent_port.sh"
start_silent_port "$silent" "$work"

mkdir -p "$work/home"
HOME="$work/home" ONDREL_SERVER="http://127.0.0.1:$port" "$launcher" 2>"$work/stderr" &
pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Ondrel Launcher$' | head -n 1)
[ -n "$wid" ] || fail "no window"
sleep 1  # well inside the request, which would wait 60 s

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
