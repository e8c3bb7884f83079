#!/usr/bin/env bash
# The real launcher without a window (--headless), as a server operator runs
# it from a terminal with no display, against the scriptable test server:
# usage errors, install from nothing, status, verify after a changed byte,
# an update, a stop by SIGINT or SIGTERM that the next run resumes by range, a
# second instance, a forged release refused in the window's words, and the
# progress on a terminal (a pseudo-terminal) and into a file.
#
#   headless_test.sh LAUNCHER TEST_SERVER PUBLISH SOURCE_DIR
set -uo pipefail
launcher=$1 server_bin=$2 publish=$3 src=$4
for tool in script sha256sum; do
  command -v "$tool" >/dev/null || { echo "headless: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
# shellcheck source=tests/support/test_server.sh
. "$src/tests/support/test_server.sh"
# shellcheck source=tests/support/wait_for.sh
. "$src/tests/support/wait_for.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-headless.XXXXXX")
bg=
trap '[ -n "$bg" ] && kill "$bg" 2>/dev/null; stop_test_server; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

home=$work/home
game=$home/.local/share/OndrelLauncher/Games/e2e-quest
"$src/tests/e2e/make-e2e-game.sh" "$work/game" > /dev/null
# serve [DIRECTIVE...]: the test game from the test server, (re)started.
serve() {
  stop_test_server
  start_test_server "$server_bin" "$work" "file /api/manifest $work/game/manifest.json" \
    "folder /api/download/ $work/game/files" "$@"
  as_operator=(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home"
               ONDREL_SERVER="$server_url")
}
# "${as_operator[@]}" COMMAND...: COMMAND with the test's home and server,
# and no display (an array, so that a command started in the background is
# the launcher's own process, which a signal reaches).
as_operator=()
# headless ARGS...: the launcher as an operator starts it; its error stream
# in $work/err, its output in $work/out, its status in $status.
headless() {
  "${as_operator[@]}" timeout 120 "$launcher" "$@" > "$work/out" 2> "$work/err"
  status=$?
}
expect() {  # STATUS WHAT
  [ "$status" -eq "$1" ] || fail "$2: exit status $status, not $1; error stream: $(cat "$work/err")"
}
installed_exactly() {
  (cd "$work/game/files" && find . -type f -exec sha256sum {} + | sort) > "$work/want"
  (cd "$game" && find . -type f ! -name '.ondrel_*' ! -name '*.part' -exec sha256sum {} + | sort) > "$work/have"
  cmp -s "$work/want" "$work/have"
}

step "wrong usage exits 2 with the usage text; --help exits 0"
serve
for args in "--headless" "--headless fetch" "--bogus" "--headless install extra" "install"; do
  # shellcheck disable=SC2086
  headless $args
  expect 2 "ondrel-launcher $args"
  grep -q -- '--headless' "$work/err" || fail "ondrel-launcher $args printed no usage"
done
headless --help
expect 0 "--help"
grep -q 'install' "$work/out" && grep -q 'verify' "$work/out" && grep -q 'status' "$work/out" ||
  fail "--help does not describe the commands"

step "status of a game not installed, then install from nothing"
headless --headless status
expect 0 "status"
grep -qx 'Игра ещё не установлена. Нужно скачать .* (3 файлов), свободно на диске .*' "$work/out" ||
  fail "status says: $(cat "$work/out")"
headless --headless install
expect 0 "install"
installed_exactly || fail "the installed files differ from the release"
[ "$(tail -n 1 "$work/err")" = "Установлена последняя версия" ] || fail "install ended with: $(tail -n 1 "$work/err")"
headless --headless status
expect 0 "status"
[ "$(cat "$work/out")" = "Установлена последняя версия" ] || fail "status after the install says: $(cat "$work/out")"

step "verify reads every file: one byte changed under the same size and time exits 3"
headless --headless verify
expect 0 "verify of an intact game"
target=$game/data/world.bin
cp -p "$target" "$work/world.bin"
printf '\377' | dd of="$target" bs=1 seek=4096 conv=notrunc 2> /dev/null
touch -r "$work/world.bin" "$target"
headless --headless verify
expect 3 "verify after a changed byte"
grep -q 'Нужно скачать' "$work/err" || fail "verify did not say what must be fetched"

step "an update: a changed file on the server is fetched"
printf 'E2E Quest: level one, patched.\n' > "$work/game/files/data/level1.txt"
sed -i "s|\"data/level1.txt\", \"size\": [0-9]*, \"sha256\": \"[0-9a-f]*\"|\"data/level1.txt\", \"size\": $(stat -c %s "$work/game/files/data/level1.txt"), \"sha256\": \"$(sha256sum < "$work/game/files/data/level1.txt" | cut -d' ' -f1)\"|" "$work/game/manifest.json"
serve
headless --headless install
expect 0 "the update"
installed_exactly || fail "after the update the files differ from the release"

step "SIGINT and SIGTERM stop like a pause; the next run resumes by range"
for signal in INT TERM; do
  rm -rf "$game"
  serve "rate $((256 * 1024))"
  # With job control, as from a terminal: a shell without it starts
  # background commands with SIGINT ignored, which the launcher respects.
  set -m
  "${as_operator[@]}" "$launcher" --headless install > /dev/null 2> "$work/err-$signal" &
  bg=$!
  set +m
  partial() { [ "$(stat -c %s "$game/data/world.bin.part" 2>/dev/null || echo 0)" -gt 100000 ]; }
  wait_for 30 partial || fail "$signal: no partial file grew"
  kill -"$signal" "$bg"
  wait "$bg"
  status=$? bg=
  want=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$want" ] || fail "SIG$signal: exit status $status, not $want"
  [ -f "$game/data/world.bin.part" ] || fail "SIG$signal: the partial file is gone"
  serve
  headless --headless install
  expect 0 "the install after SIG$signal"
  installed_exactly || fail "after SIG$signal the files differ from the release"
  grep -q 'GET /api/download/data/world.bin' "$server_log" || fail "world.bin was not asked for again"
  # The test server's log has no request headers: a resumed file sends less than its size.
  read -r code sent < <(awk '$1 == "request" && $4 == "/api/download/data/world.bin" { print $5, $6 }' "$server_log" | tail -n 1)
  [ "${code:-}" = 206 ] && [ "${sent:-0}" -lt $((5 * 1024 * 1024)) ] ||
    fail "SIG$signal: the next run did not resume world.bin by range (status ${code:-none}, $sent bytes)"
done

step "a second instance on the same settings is refused"
rm -rf "$game"
serve "rate $((128 * 1024))"
"${as_operator[@]}" "$launcher" --headless install > /dev/null 2>&1 &
bg=$!
wait_for 30 server_log_has '^started [0-9]+ GET /api/download/' || fail "the first instance asked for no file"
headless --headless status
expect 1 "a second instance"
grep -q 'Лаунчер уже запущен' "$work/err" || fail "the second instance said: $(cat "$work/err")"
kill -INT "$bg"; wait "$bg"; bg=

step "progress: redrawn in place on a terminal, lines into a file"
rm -rf "$game"
serve "rate $((1024 * 1024))"
began=$EPOCHREALTIME
"${as_operator[@]}" script -qec "$launcher --headless install" /dev/null > "$work/tty" 2>&1
took=$(( (${EPOCHREALTIME/./} - ${began/./}) / 1000000 + 1 ))
grep -q $'\r\033\[K\[#' "$work/tty" || fail "no bar redrawn in place on a terminal"
redraws=$(grep -o $'\r\033\[K' "$work/tty" | wc -l)
echo "   $redraws redraws on the terminal in about $took s"
[ "$redraws" -ge 2 ] && [ "$redraws" -le $((4 * took + 1)) ] || fail "$redraws redraws in $took s"
rm -rf "$game"
began=$EPOCHREALTIME
headless --headless install
took=$(( (${EPOCHREALTIME/./} - ${began/./}) / 1000000 + 1 ))
expect 0 "install into a file"
grep -q $'\r' "$work/err" && fail "carriage returns in a file"
lines=$(wc -l < "$work/err")
echo "   $lines lines into a file in about $took s"
[ "$lines" -le $((took / 5 + 2)) ] || fail "$lines lines into a file in $took s"

step "a forged release: refused in the window's words, exit 1, no game file asked for"
"$publish" keygen "$work/trusted" > /dev/null && "$publish" keygen "$work/forger" > /dev/null || fail "keygen failed"
"$publish" --quiet --key "$work/forger/ondrel-signing.key" "$work/game/files" "$work/forged" --slug e2e-quest \
  --name "E2E Quest" --launch bin/start.sh || fail "publish failed"
mkdir -p "$work/bin/keys"
cp "$launcher" "$work/bin/"
cp "$work/trusted/ondrel-signing.pub" "$work/bin/keys/"
launcher=$work/bin/$(basename "$launcher")
serve "file /api/release $work/forged/current/release"
before=$(cd "$home" && find . -printf '%p %s %T@\n' | sort)
headless --headless install
expect 1 "a forged release"
[ "$(tail -n 1 "$work/err")" = "Выпуск не подписан доверенным ключом" ] || fail "the forged release ended with: $(cat "$work/err")"
server_log_has 'GET /api/release' || fail "no statement was asked for"
server_log_has '/api/download/' && fail "a game file was asked for"
[ "$(cd "$home" && find . -printf '%p %s %T@\n' | sort)" = "$before" ] || fail "the home folder changed"
echo "PASS: install, update, verify, status, signals, one instance, progress and refusals without a window"
