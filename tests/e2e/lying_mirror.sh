#!/usr/bin/env bash
# The shipped launcher against a lying mirror. The real publisher signs two
# releases of the end-to-end game with a key the launcher trusts; a mirror, a
# copy of the publisher's output served by our nginx configuration, first
# serves the newer one honestly (the launcher installs it), then lies, one
# lie a run:
#
#   forged    a manifest with one more file that the launch command points
#             at, also at the signed manifest's content address
#   unknown   the statement re-signed by a key nobody trusts
#   replay    the older release's statement and manifest, and the installed
#             release's manifest no longer served: a rollback
#   expired   the honest statement, with the launcher's clock a month ahead
#
# Each run must end on the error screen with the window's exact text in the
# launcher's error stream, no game file asked of the mirror, and the game
# folder unchanged to the byte and the modification time; the expired
# statement of the installed release still offers "Играть", which starts it.
# Then one more run, "stale": the older release's statement while the
# installed one's manifest is still served (a cache that kept the statement a
# little longer) keeps the installed release, ready to play, with its note.
#
#   lying_mirror.sh PUBLISH LAYOUT_PROBE SOURCE_DIR ARTIFACT_DIR LAUNCHER [SIGNING_KEY]
#
# Without SIGNING_KEY the launcher is the build's: a copy of it gets a keys
# folder holding a throw-away key of this run (as the demo does). With it,
# LAUNCHER already trusts that key (the installed package).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 5 ] || { echo "usage: $0 PUBLISH LAYOUT_PROBE SOURCE_DIR ARTIFACT_DIR LAUNCHER [SIGNING_KEY]" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || exec "$here/../support/with-xvfb.sh" "$0" "$@"
publish=$1 LAYOUT_PROBE=$2 src=$3 art_dir=$4 program=$5 signing=${6:-}
for tool in nginx xdotool import convert python3 curl; do
  command -v "$tool" >/dev/null || { echo "lying_mirror: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
faketime_lib=$(find /usr/lib -path '*/faketime/libfaketime.so.1' 2>/dev/null | head -n 1)
[ -n "$faketime_lib" ] || { echo "lying_mirror: libfaketime is missing (tools/setup.sh installs faketime)" >&2; exit 1; }

# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
artifact_folder "$art_dir"
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-mirror.XXXXXX")
cleanup() {
  stop_launcher
  "$src/tools/demo/nginx-serve.sh" stop "$work/nginx" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

step "keys: one the launcher trusts, one nobody trusts"
"$publish" keygen "$work/unknown" > /dev/null || fail "ondrel-publish keygen failed"
if [ -z "$signing" ]; then
  "$publish" keygen "$work/trusted" > /dev/null || fail "ondrel-publish keygen failed"
  signing=$work/trusted/ondrel-signing.key
  mkdir -p "$work/bin/keys"
  cp "$program" "$work/bin/"
  ln -s "$(dirname "$program")/assets" "$work/bin/assets"
  cp "$work/trusted/ondrel-signing.pub" "$work/bin/keys/trusted.pub"
  LAUNCHER=$work/bin/$(basename "$program")
else
  LAUNCHER=$program
fi

step "two signed releases from the real publisher"
"$here/make-e2e-game.sh" "$work/game" > /dev/null
publish_release() {
  "$publish" --quiet --key "$signing" "$work/game/files" "$work/published" --slug e2e-quest --name "E2E Quest" \
    --launch bin/start.sh || fail "ondrel-publish failed"
}
publish_release
cp "$work/published/current/release" "$work/v1.release"
cp "$work/published/current/manifest.json" "$work/v1.manifest"
printf 'E2E Quest: level one, second edition.\n' > "$work/game/files/data/level1.txt"
publish_release

# The mirror: a copy of the publisher's output behind our nginx configuration.
cp -a "$work/published" "$work/mirror"
port=$("$src/tools/demo/nginx-serve.sh" start "$work/nginx" "$work/mirror" --plain) || fail "nginx did not start"
SERVER="http://127.0.0.1:$port"
access_log=$work/nginx/logs/access.log
echo "mirror: $SERVER"

step "the honest mirror: the launcher checks the statement and installs the release"
start_launcher
probe_layout
"$LAYOUT_PROBE" --manifest "$ART/manifest.json" --install-dir "$HOME_DIR/.local/share/OndrelLauncher/Games" \
  error+play+expired >> "$ART/layout.txt" || fail "the layout probe failed"
layout L_ERROR_PLAY error+play+expired button 'Играть'
wait_state needs-download 01-not-installed 30
# shellcheck disable=SC2046
click $(middle $L_MAIN)
wait_state ready 02-installed 60
stop_launcher
game=$(game_folder)
[ -n "$game" ] || fail "no game folder after the install"
check_installed_files "$game"
grep -q '"GET /api/release HTTP/[0-9.]*" 200 ' "$access_log" || fail "the launcher never asked for the signed statement"
grep -q '"GET /api/objects/' "$access_log" || fail "the signed release's files did not come from their content addresses"
# The manifest too comes from the address the statement names (cacheable for
# ever), not from the manifest request, which no cache may answer.
manifest_sha=$(sha256sum < "$ART/manifest.json" | cut -d' ' -f1)
grep -q "\"GET /api/objects/$manifest_sha HTTP/[0-9.]*\" 200 " "$access_log" ||
  fail "the manifest did not come from its content address"
grep '"POST /api/manifest' "$access_log" | grep -q '"OndrelLauncher/' &&
  fail "the launcher made the manifest request though the statement named the manifest"

# A file of the mirror's served tree replaced by new bytes, never written
# through: the published copies share their data with the object store.
serve() {  # FILE PATH_UNDER_MIRROR
  cp "$1" "$work/mirror/$2.new" && mv -f "$work/mirror/$2.new" "$work/mirror/$2" || fail "cannot change the mirror"
}
restore_mirror() {
  serve "$work/published/current/release" current/release
  serve "$work/published/current/manifest.json" current/manifest.json
  serve "$work/published/current/manifest.json" "objects/$(sha256sum < "$work/published/current/manifest.json" | cut -d' ' -f1)"
}

lie_forged() {
  printf '#!/bin/sh\necho owned\n' > "$work/evil.sh"
  python3 - "$work/published/current/manifest.json" "$work/evil.sh" > "$work/forged.json" <<'PY' || fail "cannot forge the manifest"
import hashlib, json, sys
manifest = json.load(open(sys.argv[1]))
evil = open(sys.argv[2], "rb").read()
manifest["files"].append({"path": "bin/run.sh", "size": len(evil), "sha256": hashlib.sha256(evil).hexdigest()})
manifest["launch"]["linux"] = "bin/run.sh"
json.dump(manifest, sys.stdout)
PY
  serve "$work/forged.json" current/manifest.json
  serve "$work/forged.json" "objects/$(sha256sum < "$work/published/current/manifest.json" | cut -d' ' -f1)"
}
lie_unknown() {
  "$publish" resign "$work/mirror" --key "$work/unknown/ondrel-signing.key" --new-key > /dev/null || fail "resign failed"
}
lie_stale() {
  serve "$work/v1.release" current/release
  serve "$work/v1.manifest" current/manifest.json
}
lie_replay() {
  lie_stale
  rm -f "$work/mirror/objects/$(sha256sum < "$work/published/current/manifest.json" | cut -d' ' -f1)"
}
lie_expired() { :; }

started_once() { [ "$(launches "$game")" -eq 1 ]; }

# tree_state DIR: every entry's path, type, size, mode, modification time and content digest.
tree_state() {
  (cd "$1" && find . -printf '%p %y %s %m %T@\n' | sort && find . -type f -exec sha256sum {} + | sort)
}
# game_files DIR: the game's own files and their digests (the launcher's
# records may be written again by a check).
game_files() {
  (cd "$1" && find . -type f ! -name '.ondrel_*' -exec sha256sum {} + | sort)
}
# asked_for_game_files FROM_LINE: the requests of the access log from that line
# on that fetch a file of the game (by path, block index, or content address
# other than a manifest's: the launcher takes the manifest a statement names
# from its address, the replayed older one's too, before refusing it).
asked_for_game_files() {
  local manifest_sha v1_sha
  manifest_sha=$(sha256sum < "$work/published/current/manifest.json" | cut -d' ' -f1)
  v1_sha=$(sha256sum < "$work/v1.manifest" | cut -d' ' -f1)
  tail -n +"$1" "$access_log" | grep -E '"(GET|HEAD) /api/(download|blocks|objects)/' |
    grep -v -e "/api/objects/$manifest_sha " -e "/api/objects/$v1_sha "
}

cases=(
  "forged|Выпуск не подписан доверенным ключом"
  "unknown|Выпуск не подписан доверенным ключом"
  "replay|Сервер предложил более старый выпуск"
  "expired|Срок подписи выпуска истёк"
)
n=2
for c in "${cases[@]}"; do
  name=${c%%|*} text=${c#*|}
  n=$((n + 1))
  step "lie: $name, ending with \"$text\""
  "lie_$name"
  before=$(tree_state "$game")
  from=$(($(wc -l < "$access_log") + 1))
  : > "$ART/launcher.log"
  wrapper=
  [ "$name" = expired ] &&
    wrapper="env LD_PRELOAD=$faketime_lib FAKETIME=+30d FAKETIME_DONT_FAKE_MONOTONIC=1"
  LAUNCH_WRAPPER=$wrapper start_launcher
  wait_for 30 grep -qF "ondrel-launcher: $text" "$ART/launcher.log" ||
    fail "$name: the launcher did not say \"$text\""
  wait_state error "$(printf '%02d' $n)-$name" 20
  hits=$(asked_for_game_files "$from")
  [ -z "$hits" ] || fail "$name: the launcher asked for game files: $hits"
  after=$(tree_state "$game")
  [ "$after" = "$before" ] || fail "$name: the game folder changed: $(diff <(echo "$before") <(echo "$after"))"
  if [ "$name" = expired ]; then
    # shellcheck disable=SC2046
    click $(middle $L_ERROR_PLAY)
    wait_for 10 started_once || fail "expired: \"Играть\" did not start the installed release"
    rm -f "$game/bin/launched.log"
  fi
  stop_launcher
  cp "$ART/launcher.log" "$ART/launcher-$name.log"
  restore_mirror
done
step "stale: an older statement while the installed release is still served keeps it"
lie_stale
before=$(game_files "$game")
from=$(($(wc -l < "$access_log") + 1))
: > "$ART/launcher.log"
start_launcher
note="Сервер пока предлагает более старый выпуск; остаётся установленный"
wait_for 30 grep -qF "ondrel-launcher: $note" "$ART/launcher.log" || fail "stale: the launcher did not say \"$note\""
wait_state ready 08-stale 20
stop_launcher
hits=$(asked_for_game_files "$from")
[ -z "$hits" ] || fail "stale: the launcher asked for game files: $hits"
[ "$(game_files "$game")" = "$before" ] || fail "stale: the game's files changed"
echo "PASS: every lie refused in its own words, no game file asked for, the folder unchanged; a stale statement keeps the release"
