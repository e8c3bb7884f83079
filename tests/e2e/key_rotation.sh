#!/usr/bin/env bash
# The shipped launcher, headless as an operator starts it with nothing
# injected, against our nginx configuration serving the real publisher's
# output with a key list. The launcher's keys folder holds two roots and the
# threshold 2; releases are signed by online release keys the roots
# delegate:
#
#   1. list 1 delegates k1, releases 1 and 2 signed by k1: installed
#   2. list 2 delegates k2 only (k1 rotated out); the output folder as it was
#      at release 1, re-signed by k2, replays a lower number under the new
#      key: refused as an older release, no game file asked for, the folder
#      unchanged
#   3. release 3 signed by k2, published without --new-key since list 2
#      delegates k2: installed, with no change to the launcher
#   4. the statement re-signed by k1, revoked by list 2: refused with the
#      window's text, no game file asked of the server, the folder unchanged
#
#   key_rotation.sh PUBLISH LAUNCHER SOURCE_DIR
set -uo pipefail
publish=$1 program=$2 src=$3
for tool in nginx sha256sum; do
  command -v "$tool" >/dev/null || { echo "key_rotation: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-keys.XXXXXX")
trap '"$src/tools/demo/nginx-serve.sh" stop "$work/nginx" >/dev/null 2>&1; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

step "two offline roots (both must sign), two online release keys"
for name in r1 r2 k1 k2; do "$publish" keygen "$work/$name" > /dev/null || fail "keygen $name failed"; done
mkdir -p "$work/bin/keys"
cp "$program" "$work/bin/"
cp "$work/r1/ondrel-signing.pub" "$work/bin/keys/r1.pub"
cp "$work/r2/ondrel-signing.pub" "$work/bin/keys/r2.pub"
echo 2 > "$work/bin/keys/threshold"
launcher=$work/bin/$(basename "$program")
roots=(--root-key "$work/r1/ondrel-signing.key" --root-key "$work/r2/ondrel-signing.key")

"$src/tests/e2e/make-e2e-game.sh" "$work/game" > /dev/null
publish_release() {  # KEY
  "$publish" --quiet --key "$work/$1/ondrel-signing.key" "$work/game/files" "$work/out" \
    --slug e2e-quest --launch bin/start.sh > /dev/null || fail "ondrel-publish with $1 failed"
}
publish_release k1
"$publish" keys "$work/out" "${roots[@]}" --release-key "$work/k1/ondrel-signing.pub" > /dev/null ||
  fail "ondrel-publish keys (k1) failed"
port=$("$src/tools/demo/nginx-serve.sh" start "$work/nginx" "$work/out" --plain) || fail "nginx did not start"
access_log=$work/nginx/logs/access.log

home=$work/home
game=$home/.local/share/OndrelLauncher/Games/e2e-quest
install() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" \
    ONDREL_SERVER="http://127.0.0.1:$port" timeout 120 "$launcher" --headless install > "$work/stdout" 2> "$work/err"
  status=$?
}
installed_exactly() {
  (cd "$work/game/files" && find . -type f -exec sha256sum {} + | sort) > "$work/want"
  (cd "$game" && find . -type f ! -name '.ondrel_*' -exec sha256sum {} + | sort) > "$work/have"
  cmp -s "$work/want" "$work/have" || fail "$1: the game folder is not the published release: $(diff "$work/want" "$work/have")"
}

step "release 1 by k1 under list 1"
install
[ "$status" -eq 0 ] || fail "release 1: exit status $status: $(cat "$work/err")"
installed_exactly "release 1"
grep -q '"GET /api/keys HTTP/[0-9.]*" 200 ' "$access_log" || fail "the launcher never asked for the key list"

# Manifests by content address are no game files: a launcher refusing an
# older release first looks for the accepted one's.
refused_before_any_game_file() {  # TEXT
  for f in "$work"/*/generations/*/manifest.json; do sha256sum < "$f" | cut -d' ' -f1; done > "$work/manifests"
  (cd "$game" && find . -type f -exec sha256sum {} + | sort) > "$work/before"
  from=$(wc -l < "$access_log")
  install
  [ "$status" -ne 0 ] || fail "taken: $(cat "$work/stdout")"
  grep -qF "$1" "$work/err" || fail "not the window's text \"$1\": $(cat "$work/err")"
  asked=$(tail -n +"$((from + 1))" "$access_log" | grep -E '"GET /api/(download|blocks|objects)/' |
    grep -vF -f "$work/manifests" || true)
  [ -z "$asked" ] || fail "game files asked for after the refusal: $asked"
  (cd "$game" && find . -type f -exec sha256sum {} + | sort) > "$work/after"
  cmp -s "$work/before" "$work/after" || fail "the game folder changed"
}

step "release 2 by k1"
cp -a "$work/out" "$work/release-1" || fail "could not copy the output folder"
printf 'E2E Quest: level one, revised.\n' > "$work/game/files/data/level1.txt"
publish_release k1
install
[ "$status" -eq 0 ] || fail "release 2: exit status $status: $(cat "$work/err")"
installed_exactly "release 2"

step "k1 rotated out for k2; release 1 re-signed by k2 replayed: refused as older"
"$publish" keys "$work/out" "${roots[@]}" --release-key "$work/k2/ondrel-signing.pub" > /dev/null ||
  fail "ondrel-publish keys (k2) failed"
cp -a "$work/out/keys/." "$work/release-1/keys/" || fail "could not copy the key lists"
"$publish" resign "$work/release-1" --key "$work/k2/ondrel-signing.key" > /dev/null ||
  fail "resign of release 1 with k2 failed"
# nginx resolves the folder's path afresh on each request.
mv "$work/out" "$work/release-2" && mv "$work/release-1" "$work/out" || fail "could not serve release 1"
refused_before_any_game_file "Сервер предложил более старый выпуск"
grep -q '"GET /api/release HTTP/[0-9.]*" 200 ' <(tail -n +"$((from + 1))" "$access_log") ||
  fail "the replayed statement was never asked for"
mv "$work/out" "$work/release-1" && mv "$work/release-2" "$work/out" || fail "could not serve release 2 again"

step "release 3 by k2: the same launcher follows"
printf 'E2E Quest: level one, second edition.\n' > "$work/game/files/data/level1.txt"
publish_release k2
install
[ "$status" -eq 0 ] || fail "release 3 by k2: exit status $status: $(cat "$work/err")"
installed_exactly "release 3"
[ -f "$home/.local/share/OndrelLauncher/accepted_keys" ] || fail "no record of the accepted key list"
grep -q '^version 2$' "$home/.local/share/OndrelLauncher/accepted_keys" || fail "list 2 not recorded"

step "a statement by the revoked k1: refused, no game file asked for"
"$publish" resign "$work/out" --key "$work/k1/ondrel-signing.key" --new-key > /dev/null || fail "resign with k1 failed"
refused_before_any_game_file "Выпуск не подписан доверенным ключом"
echo "key rotation: all checks passed"
