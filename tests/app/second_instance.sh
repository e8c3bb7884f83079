#!/usr/bin/env bash
# Two launchers on one configuration, the real binary under Xvfb: the second
# shows its notice and sends no request (its server, which accepts and never
# answers, sees no connection); once the first is killed (SIGKILL: the system
# frees the lock), a new start runs as usual and asks its server.
# Usage: second_instance.sh <launcher> <x_close_window> <test_server> <artifact dir>
set -u
launcher=$1 closer=$2 server=$3 artifacts=$4
support=$(cd "$(dirname "$0")/../support" && pwd)
. "$support/test_server.sh"
. "$support/wait_for.sh"
. "$support/window_shot.sh"
mkdir -p "$artifacts"
work=$(mktemp -d)
first= second= third=
trap 'kill $first $second $third 2>/dev/null; stop_test_server; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

start_test_server "$server" "$work" "silent /"
windows() { xdotool search --onlyvisible --name '^Ondrel Launcher$' 2>/dev/null | wc -l; }
shown() { [ "$(windows)" -ge "$1" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }

mkdir -p "$work/home"
start() {  # start SERVER_URL: a launcher on the shared home
  HOME="$work/home" ONDREL_SERVER="$1" "$launcher" 2>>"$work/stderr" &
}
# The first on a closed port: it shows its error view and keeps running.
start http://127.0.0.1:9
first=$!
wait_for 10 shown 1 || fail "the first launcher shows no window"

start "$server_url"
second=$!
wait_for 10 shown 2 || fail "the second launcher shows no window"
wid=$(xdotool search --all --onlyvisible --pid $second --name '^Ondrel Launcher$' | head -n 1)
[ -n "$wid" ] || fail "no window of the second launcher"
# It decides before it draws: once its notice shows, no request can follow.
wait_for 20 window_drawn "$wid" "$artifacts/second-instance.png" || fail "the second launcher drew no notice"
server_log_has '^connection' && fail "the second launcher connected to its server"
[ ! -e "$work/home/.local/share/OndrelLauncher" ] || fail "the second launcher made its data folder"
kill -0 $second 2>/dev/null || fail "the second launcher did not stay to show its notice"
"$closer" "$wid" || fail "could not close the second launcher"
wait_for 5 ended $second || fail "the second launcher did not end when closed"
wait $second || fail "the second launcher ended with status $?"
second=

kill -9 $first
wait $first 2>/dev/null
first=
start "$server_url"
third=$!
wait_for 5 server_log_has '^connection' || fail "after the first was killed, a new launcher did not ask its server"
echo "PASS"
