#!/usr/bin/env bash
# Twenty real launchers without a window, refused together by a busy server
# (429 with Retry-After), come back spread over one more wait instead of
# together: each no sooner than the server asked, and the twenty spread over
# much of the window. Every one then ends with the game in place. Each
# launcher has a server address of its own (a path prefix on one test
# server), so each one's refusal and retry pair up in the server's log.
#
#   busy_server_test.sh LAUNCHER TEST_SERVER SOURCE_DIR
set -uo pipefail
launcher=$1 server_bin=$2 src=$3
# shellcheck source=tests/support/test_server.sh
. "$src/tests/support/test_server.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-busy.XXXXXX")
trap 'stop_test_server; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

n=20 wait_s=10
"$src/tests/e2e/make-e2e-game.sh" "$work/game" > /dev/null
for i in $(seq 1 "$n"); do
  printf 'file /l%d/api/manifest %s\nfolder /l%d/api/download/ %s\nbusy /l%d/api/download/data/world.bin 1 %d\n' \
    "$i" "$work/game/manifest.json" "$i" "$work/game/files" "$i" "$wait_s"
done > "$work/answers"
start_test_server "$server_bin" "$work" --answers "$work/answers"

pids=()
for i in $(seq 1 "$n"); do
  mkdir -p "$work/home$i"
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$work/home$i" \
    ONDREL_SERVER="$server_url/l$i" timeout 120 "$launcher" --headless install > /dev/null 2> "$work/err$i" &
  pids+=($!)
done
for i in $(seq 1 "$n"); do
  wait "${pids[$((i - 1))]}" || fail "launcher $i exited $?: $(cat "$work/err$i")"
  (cd "$work/game/files" && find . -type f -exec sha256sum {} + | sort) > "$work/want"
  (cd "$work/home$i/.local/share/OndrelLauncher/Games/e2e-quest" &&
    find . -type f ! -name '.ondrel_*' -exec sha256sum {} + | sort) > "$work/have"
  cmp -s "$work/want" "$work/have" || fail "launcher $i's game folder is not the release"
done
sleep 0.2  # the server writes its log every 10 ms

# Per launcher: its refusal's start and its next try's, in ms.
for i in $(seq 1 "$n"); do
  awk -v p="/l$i/api/download/data/world.bin" '$1 == "request" && $4 == p { print $5, $7 }' "$server_log" > "$work/tries$i"
  [ "$(head -n 1 "$work/tries$i" | cut -d' ' -f1)" = 429 ] || fail "launcher $i was not refused first: $(cat "$work/tries$i")"
  [ "$(wc -l < "$work/tries$i")" -ge 2 ] || fail "launcher $i never tried again"
  awk 'NR == 1 { refused = $2 } NR == 2 { print $2 - refused }' "$work/tries$i"
done > "$work/delays"
sort -n "$work/delays" | tr '\n' ' ' | sed 's/^/next tries after the refusal (ms): /'
echo
read -r least most < <(sort -n "$work/delays" | awk 'NR == 1 { l = $1 } { m = $1 } END { print l, m }')
[ "$least" -ge $((wait_s * 1000)) ] || fail "a launcher came back after $least ms, sooner than the server's $wait_s s"
[ "$most" -lt $((wait_s * 2000 + 2000)) ] || fail "a launcher waited $most ms, more than twice the server's $wait_s s"
# Without the random share all twenty come back within a few ms of the wait;
# twenty uniform draws cover less than 0.4 of it about once in two million runs.
[ $((most - least)) -gt $((wait_s * 400)) ] ||
  fail "the launchers came back together: within $((most - least)) ms of each other"
echo "PASS: $n launchers refused together came back spread over $((most - least)) ms"
