#!/usr/bin/env bash
# The caching edge (render-nginx-conf.sh --edge) in front of the origin, both
# rendered from our templates and run by nginx on 127.0.0.1, serving what the
# real publisher wrote:
#   - two clients missing the same large object at once (and a third asking
#     for a range in its middle) cost the origin one request per 1 MiB slice,
#     and all get the object's bytes;
#   - an empty object and a small one come through whole, and from the cache
#     when asked again;
#   - the statement, the key list and the manifest always come from the
#     origin: after a new publication or key list the edge answers the new
#     ones at once;
#   - a POST for an object, and paths outside /api, are refused;
#   - with the origin gone, the cached objects are still served.
#
#   edge_test.sh SOURCE_DIR PUBLISH
set -uo pipefail
src=$(cd "${1:?usage: edge_test.sh SOURCE_DIR PUBLISH}" && pwd)
publish=${2:?usage: edge_test.sh SOURCE_DIR PUBLISH}
for tool in nginx curl; do
  command -v "$tool" >/dev/null || { echo "edge_test: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-edge.XXXXXX")
serve=$src/tools/demo/nginx-serve.sh
cleanup() {
  "$serve" stop "$work/edge" 2>/dev/null
  "$serve" stop "$work/origin" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }
sha() { sha256sum < "$1" | cut -d' ' -f1; }

step "a game from the real publisher: a file of six slices, a small one, an empty one"
mkdir -p "$work/game"
head -c $((6 * 1024 * 1024 - 5000)) /dev/urandom > "$work/game/big.bin"
printf 'small\n' > "$work/game/small.txt"
: > "$work/game/empty.dat"
"$publish" keygen "$work/keys" > /dev/null || fail "keygen failed"
publish_game() {
  "$publish" --quiet --key "$work/keys/ondrel-signing.key" "$work/game" "$work/published" --slug edge-quest \
    --name "Edge Quest" --launch small.txt || fail "ondrel-publish failed"
}
publish_game
origin_port=$("$serve" start "$work/origin" "$work/published" --plain) || fail "the origin did not start"
origin=http://127.0.0.1:$origin_port
edge_port=$("$serve" start "$work/edge" --edge "$origin" --plain) || fail "the edge did not start"
edge=http://127.0.0.1:$edge_port
origin_log=$work/origin/logs/access.log
echo "   origin $origin, edge $edge"

big=$(sha "$work/game/big.bin")
step "three clients miss the large object at once: one origin request per slice"
curl -sf -o "$work/a.bin" "$edge/api/objects/$big" & a=$!
curl -sf -o "$work/b.bin" "$edge/api/objects/$big" & b=$!
curl -sf -r 3000000-3999999 -o "$work/c.bin" "$edge/api/objects/$big" & c=$!
wait $a || fail "the first client's fetch failed"
wait $b || fail "the second client's fetch failed"
wait $c || fail "the ranged fetch failed"
cmp -s "$work/a.bin" "$work/game/big.bin" && cmp -s "$work/b.bin" "$work/game/big.bin" ||
  fail "a client did not get the large object's bytes"
cmp -s "$work/c.bin" <(tail -c +3000001 "$work/game/big.bin" | head -c 1000000) || fail "the range came with other bytes"
asked=$(grep -c "GET /api/objects/$big " "$origin_log")
echo "   origin requests for the large object: $asked"
[ "$asked" -eq 6 ] || fail "the origin was asked $asked times for a six-slice object"

step "the small and the empty object come whole; asked again, from the cache"
for name in small.txt empty.dat; do
  digest=$(sha "$work/game/$name")
  for _ in 1 2; do
    curl -sf -o "$work/got" "$edge/api/objects/$digest" || fail "no $name from the edge"
    cmp -s "$work/got" "$work/game/$name" || fail "$name came with other bytes"
  done
  [ "$(grep -c "GET /api/objects/$digest " "$origin_log")" -eq 1 ] || fail "$name was fetched from the origin twice"
done

step "the statement and the manifest pass through: a new publication shows at once"
curl -sf -o "$work/edge-release-1" "$edge/api/release" || fail "no statement from the edge"
printf 'changed\n' > "$work/game/small.txt"
publish_game
curl -sf -o "$work/edge-release-2" "$edge/api/release" || fail "no statement from the edge"
curl -sf -o "$work/origin-release-2" "$origin/api/release" || fail "no statement from the origin"
cmp -s "$work/edge-release-2" "$work/origin-release-2" || fail "the edge answers another statement than the origin"
cmp -s "$work/edge-release-1" "$work/edge-release-2" && fail "the edge answers the statement of before the publication"
keys() {
  "$publish" keys "$work/published" --root-key "$work/keys/ondrel-signing.key" \
    --release-key "$work/keys/ondrel-signing.pub" > /dev/null || fail "ondrel-publish keys failed"
}
keys
curl -sf -o "$work/edge-keys-1" "$edge/api/keys" || fail "no key list from the edge"
cmp -s "$work/edge-keys-1" "$work/published/keys/1" || fail "the edge answers another key list than list 1"
keys
curl -sf -o "$work/edge-keys-2" "$edge/api/keys" || fail "no key list from the edge"
cmp -s "$work/edge-keys-2" "$work/published/keys/2" || fail "the edge answers the key list of before the new one"
curl -sf -o "$work/edge-keys-v1" "$edge/api/keys/1" || fail "no key list 1 from the edge"
cmp -s "$work/edge-keys-v1" "$work/published/keys/1" || fail "the edge answers another key list 1"
curl -sf -X POST -o "$work/edge-manifest" "$edge/api/manifest" || fail "no manifest from the edge (POST)"
cmp -s "$work/edge-manifest" "$work/published/current/manifest.json" || fail "the edge answers another manifest"

step "refused: a POST for an object, a path outside /api"
[ "$(curl -s -o /dev/null -w '%{http_code}' -X POST "$edge/api/objects/$big")" = 403 ] || fail "a POST for an object passed"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$edge/nginx.conf")" = 404 ] || fail "a path outside /api was answered"

step "the origin gone: cached objects are still served, the statement is not"
"$serve" stop "$work/origin"
curl -sf -o "$work/late.bin" "$edge/api/objects/$big" || fail "the edge no longer serves the large object without its origin"
cmp -s "$work/late.bin" "$work/game/big.bin" || fail "the large object came from the cache with other bytes"
code=$(curl -s -o /dev/null -w '%{http_code}' "$edge/api/release")
[ "$code" -ge 500 ] || fail "without its origin the edge answered the statement with $code"
echo "PASS: one origin request per slice, objects kept, the statement never older than the origin's"
