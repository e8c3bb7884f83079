#!/usr/bin/env bash
# Two launchers on one configuration, the real binary under Xvfb: the second
# shows its notice and sends no request (its server, a port that accepts and
# never answers, sees no connection); once the first is killed (SIGKILL: the
# system frees the lock), a new start runs as usual and asks its server.
# Usage: second_instance.sh <launcher> <x_close_window> <silent_port> <artifact dir>
set -u
launcher=$1 closer=$2 silent=$3 artifacts=$4
mkdir -p "$artifacts"
work=$(mktemp -d)
first= second= third= silent_pid=
trap 'kill $first $second $third 2>/dev/null; exec 7>&-; kill $silent_pid 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

. "$(dirname "$0")/silent_port.sh"
start_silent_port "$silent" "$work"
connections() { ss -Htn state established "( dport = :$port )" | wc -l; }
windows() { xdotool search --onlyvisible --name '^Ondrel Launcher$' 2>/dev/null | wc -l; }

mkdir -p "$work/home"
start() {  # start SERVER_URL: a launcher on the shared home
  HOME="$work/home" ONDREL_SERVER="$1" "$launcher" 2>>"$work/stderr" &
}
# The first on a closed port: it shows its error view and keeps running.
start http://127.0.0.1:9
first=$!
for _ in $(seq 1 200); do [ "$(windows)" -ge 1 ] && break; sleep 0.05; done
[ "$(windows)" -eq 1 ] || fail "the first launcher shows no window"

start "http://127.0.0.1:$port"
second=$!
for _ in $(seq 1 200); do [ "$(windows)" -ge 2 ] && break; sleep 0.05; done
[ "$(windows)" -eq 2 ] || fail "the second launcher shows no window"
sleep 2
wid=$(xdotool search --all --onlyvisible --pid $second --name '^Ondrel Launcher$' | head -n 1)
[ -n "$wid" ] && import -window "$wid" "$artifacts/second-instance.png" 2>/dev/null
[ "$(connections)" -eq 0 ] || fail "the second launcher connected to its server"
[ ! -e "$work/home/.local/share/OndrelLauncher" ] || fail "the second launcher made its data folder"
kill -0 $second 2>/dev/null || fail "the second launcher did not stay to show its notice"
"$closer" "$wid" || fail "could not close the second launcher"
for _ in $(seq 1 100); do kill -0 $second 2>/dev/null || break; sleep 0.05; done
kill -0 $second 2>/dev/null && fail "the second launcher did not end when closed"
wait $second || fail "the second launcher ended with status $?"
second=

kill -9 $first
wait $first 2>/dev/null
first=
start "http://127.0.0.1:$port"
third=$!
for _ in $(seq 1 100); do [ "$(connections)" -ge 1 ] && break; sleep 0.05; done
[ "$(connections)" -ge 1 ] || fail "after the first was killed, a new launcher did not ask its server"
echo "PASS"
