#!/usr/bin/env bash
# deploy/nginx.conf answers as the launcher relies on: the manifest to POST,
# GET and HEAD; files with byte ranges, 416 past the end, 404 for anything
# not published; block indexes by the same rules, each one parsing and
# describing its file (checked with CHECK_INDEX); objects by content, kept
# by caches for good; the signed release statement, kept by none; nothing
# else served. The same answers over plain HTTP/1.1
# and over HTTP/2 on the TLS listener (a throw-away self-signed certificate).
# With the rendered defaults, a launcher's 64 requests at once never meet a
# 429, while far more requests at once from one client and a hammered
# manifest do.
#
#   nginx_conf_test.sh PUBLISH SOURCE_DIR CHECK_INDEX
set -uo pipefail
publish=$1 source=$2 check_index=$3
command -v openssl >/dev/null || { echo "nginx_conf_test: openssl is missing (tools/setup.sh installs it)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-nginx-conf.XXXXXX")
cleanup() {
  for state in "$work/nginx" "$work/nginx-tls"; do "$source/tools/demo/nginx-serve.sh" stop "$state"; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # label expected actual
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected $2, got $3"; failures=$((failures + 1)); fi
}

mkdir -p "$work/game/Уровни" "$work/game/small"
printf '#!/bin/sh\n' > "$work/game/start.sh"
printf '0123456789' > "$work/game/Уровни/первый уровень.txt"
: > "$work/game/empty"
# An install's many small files, and one large enough that a slow reader
# keeps its transfer running.
small_files=1000
head -c $((small_files * 4096)) /dev/urandom | (cd "$work/game/small" && split -b 4096 -a 4 -d - f)
head -c $((16 << 20)) /dev/zero > "$work/game/large.bin"
# A file with a block index whose last block is short.
mkdir -p "$work/game/data"
head -c $(((3 << 19) + 1)) /dev/urandom > "$work/game/data/level.pak"
"$publish" keygen "$work/keys" >/dev/null || exit 1
sign=(--key "$work/keys/ondrel-signing.key")
digest() { sha256sum < "$1" | cut -d' ' -f1; }
"$publish" --quiet "${sign[@]}" "$work/game" "$work/out" --slug conf-test --launch start.sh >/dev/null || exit 1
"$publish" keys "$work/out" --root-key "$work/keys/ondrel-signing.key" \
  --release-key "$work/keys/ondrel-signing.pub" >/dev/null || exit 1
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/tls.key" -out "$work/tls.crt" 2>/dev/null || exit 1
port=$("$source/tools/demo/nginx-serve.sh" start "$work/nginx" "$work/out" --plain) || exit 1
tls_port=$("$source/tools/demo/nginx-serve.sh" start "$work/nginx-tls" "$work/out" \
  --cert "$work/tls.crt" --key "$work/tls.key") || exit 1
plain_url="http://127.0.0.1:$port"
tls_url="https://127.0.0.1:$tls_port"
# Every request goes through client, set with the protocol.
use_protocol() {  # http/1.1 | http/2
  protocol=$1
  case "$protocol" in
    http/1.1) version=1.1 base=$plain_url state_dir=$work/nginx client=(curl -s --http1.1) ;;
    http/2) version=2 base=$tls_url state_dir=$work/nginx-tls client=(curl -s --http2 --cacert "$work/tls.crt") ;;
  esac
}
code() { "${client[@]}" -o /dev/null -w '%{http_code}' "$@"; }
path="/api/download/%D0%A3%D1%80%D0%BE%D0%B2%D0%BD%D0%B8/%D0%BF%D0%B5%D1%80%D0%B2%D1%8B%D0%B9%20%D1%83%D1%80%D0%BE%D0%B2%D0%B5%D0%BD%D1%8C.txt"

manifest=$(cat "$work/out/current/manifest.json")
# "ok" when the block index at the URL parses and is the one of the file.
fetched_index() {  # url file
  "${client[@]}" -o "$work/index" "$1" && "$check_index" "$work/index" "$2" && echo ok
}
# The manifest names the file's index by the file's digest and the index
# layout, and gives the index's own digest.
names_index() {  # path file
  local index="$work/out/current/blocks/$(digest "$2").blk3"
  [ -f "$index" ] &&
    grep -qF "{\"path\":\"$1\",\"size\":$(stat -c %s "$2"),\"sha256\":\"$(digest "$2")\",\"blocks\":\"$(digest "$2").blk3\",\"blocks_sha256\":\"$(digest "$index")\"}" \
    "$work/out/current/manifest.json" && echo yes
}
header() {  # name, then curl's arguments: the value of that header of the answer
  local name=$1; shift
  "${client[@]}" -o /dev/null -D - "$@" | tr -d '\r' | sed -n "s/^$name: //Ip"
}
check "manifest names the index of data/level.pak" yes "$(names_index data/level.pak "$work/game/data/level.pak")"
check "manifest names the index of large.bin" yes "$(names_index large.bin "$work/game/large.bin")"
check "no index for a small file" 0 "$(grep -c '"path":"start.sh".*"blocks"' "$work/out/current/manifest.json")"
level=$(digest "$work/game/data/level.pak")
level_index=$level.blk3
answers() {
  check "$protocol: POST manifest, empty body" "$manifest" "$("${client[@]}" -X POST -H 'Content-Length: 0' "$base/api/manifest")"
  check "$protocol: POST manifest status" 200 "$(code -X POST -H 'Content-Length: 0' "$base/api/manifest")"
  check "$protocol: POST manifest type" "application/json" \
    "$("${client[@]}" -o /dev/null -w '%{content_type}' -X POST -H 'Content-Length: 0' "$base/api/manifest")"
  check "$protocol: GET manifest" "$manifest" "$("${client[@]}" "$base/api/manifest")"
  check "$protocol: HEAD manifest" 200 "$(code -I "$base/api/manifest")"
  check "$protocol: PUT manifest refused" 403 "$(code -X PUT --data x "$base/api/manifest")"
  check "$protocol: DELETE manifest refused" 403 "$(code -X DELETE "$base/api/manifest")"

  check "$protocol: file" "0123456789" "$("${client[@]}" "$base$path")"
  check "$protocol: range from 4" "456789" "$("${client[@]}" -r 4- "$base$path")"
  check "$protocol: range status" 206 "$(code -r 4- "$base$path")"
  check "$protocol: range at the end" 416 "$(code -r 10- "$base$path")"
  check "$protocol: empty file" "200 0" "$("${client[@]}" -o /dev/null -w '%{http_code} %{size_download}' "$base/api/download/empty")"
  check "$protocol: unknown file" 404 "$(code "$base/api/download/missing.bin")"
  check "$protocol: POST to a file refused" 403 "$(code -X POST "$base/api/download/empty")"
  check "$protocol: folder listing" 403 "$(code "$base/api/download/%D0%A3%D1%80%D0%BE%D0%B2%D0%BD%D0%B8/")"
  check "$protocol: manifest file by path" 404 "$(code "$base/manifest.json")"
  check "$protocol: state file by path" 404 "$(code "$base/.ondrel_publish_state")"
  check "$protocol: current by path" 404 "$(code "$base/current/manifest.json")"
  check "$protocol: generation by path" 404 "$(code "$base/generations/1/manifest.json")"
  check "$protocol: record through files" 404 "$(code --path-as-is "$base/api/download/../.ondrel_publish_state")"
  check "$protocol: escape the files tree" 404 "$(code --path-as-is "$base/api/download/../manifest.json")"
  check "$protocol: escape, encoded" 404 "$(code --path-as-is "$base/api/download/%2E%2E/manifest.json")"
  check "$protocol: internal manifest location" 404 "$(code "$base/.ondrel-manifest")"
  check "$protocol: other path" 404 "$(code "$base/")"
  check "$protocol: protocol of a file" "200 $version" \
    "$("${client[@]}" -o /dev/null -w '%{http_code} %{http_version}' "$base$path")"
  check "$protocol: Content-Range" "bytes 4-9/10" \
    "$("${client[@]}" -o /dev/null -D - -r 4- "$base$path" | tr -d '\r' | sed -n 's/^content-range: //Ip')"

  check "$protocol: block index of data/level.pak" ok "$(fetched_index "$base/api/blocks/$level_index" "$work/game/data/level.pak")"
  check "$protocol: block index of large.bin" ok \
    "$(fetched_index "$base/api/blocks/$(digest "$work/game/large.bin").blk3" "$work/game/large.bin")"
  check "$protocol: block index protocol" "200 $version" \
    "$("${client[@]}" -o /dev/null -w '%{http_code} %{http_version}' "$base/api/blocks/$level_index")"
  # 1.5 MiB and a byte: 25 blocks of 64 KiB, 7 bytes each after a 52-byte head.
  check "$protocol: block index range" "206 bytes 8-226/227" \
    "$("${client[@]}" -o /dev/null -D - -w '%{http_code} ' -r 8- "$base/api/blocks/$level_index" |
       tr -d '\r' | sed -n -e 's/^content-range: //Ip' -e '/^[0-9]* $/p' | tac | tr -d '\n')"
  check "$protocol: no block index of a small file" 404 "$(code "$base/api/blocks/$(digest "$work/game/start.sh").blk3")"
  check "$protocol: unknown block index" 404 "$(code "$base/api/blocks/$(printf '%064d' 0).blk3")"
  check "$protocol: block index listing" 403 "$(code "$base/api/blocks/")"
  check "$protocol: POST to a block index refused" 403 "$(code -X POST "$base/api/blocks/$level_index")"
  check "$protocol: escape the blocks folder" 404 "$(code --path-as-is "$base/api/blocks/../manifest.json")"
  check "$protocol: escape, encoded" 404 "$(code --path-as-is "$base/api/blocks/%2E%2E/.ondrel_publish_state")"

  check "$protocol: statement" "ondrel-release 1" "$("${client[@]}" "$base/api/release" | head -n 1)"
  check "$protocol: statement as served" "$(cat "$work/out/current/release")" "$("${client[@]}" "$base/api/release")"
  check "$protocol: statement kept by no cache" "no-cache" "$(header cache-control "$base/api/release")"
  check "$protocol: POST to the statement refused" 403 "$(code -X POST "$base/api/release")"
  check "$protocol: key list as served" "$(cat "$work/out/keys/current")" "$("${client[@]}" "$base/api/keys")"
  check "$protocol: key list by version" "$(cat "$work/out/keys/1")" "$("${client[@]}" "$base/api/keys/1")"
  check "$protocol: key list kept by no cache" "no-cache" "$(header cache-control "$base/api/keys")"
  check "$protocol: key list version kept by no cache" "no-cache" "$(header cache-control "$base/api/keys/1")"
  check "$protocol: POST to the key list refused" 403 "$(code -X POST "$base/api/keys")"
  check "$protocol: key list not published" 404 "$(code "$base/api/keys/2")"
  check "$protocol: key list version with a leading zero" 404 "$(code "$base/api/keys/01")"
  check "$protocol: key list name that is no version" 404 "$(code "$base/api/keys/current")"
  check "$protocol: key list version followed by more" 404 "$(code "$base/api/keys/1/x")"
  local object="$base/api/objects/$level"
  check "$protocol: object of a file" "$level" "$("${client[@]}" "$object" | sha256sum | cut -d' ' -f1)"
  check "$protocol: object range" "206 bytes 1000-1572864/1572865" \
    "$("${client[@]}" -o /dev/null -D - -w '%{http_code} ' -r 1000- "$object" |
       tr -d '\r' | sed -n -e 's/^content-range: //Ip' -e '/^[0-9]* $/p' | tac | tr -d '\n')"
  check "$protocol: object kept for good" "public, max-age=31536000, immutable" "$(header cache-control "$object")"
  check "$protocol: object of the manifest" "$manifest" \
    "$("${client[@]}" "$base/api/objects/$(digest "$work/out/current/manifest.json")")"
  check "$protocol: object of a block index" ok \
    "$(fetched_index "$base/api/objects/$(digest "$work/out/current/blocks/$level_index")" "$work/game/data/level.pak")"
  check "$protocol: unknown object" 404 "$(code "$base/api/objects/$(printf '%064d' 0)")"
  check "$protocol: object listing" 403 "$(code "$base/api/objects/")"
  check "$protocol: POST to an object refused" 403 "$(code -X POST "$object")"
  check "$protocol: escape the objects" 404 "$(code --path-as-is "$base/api/objects/../manifest.json")"
  check "$protocol: escape, encoded" 404 "$(code --path-as-is "$base/api/objects/%2E%2E/current/manifest.json")"
}
for protocol in http/1.1 http/2; do use_protocol "$protocol"; answers; done

# A re-publication is served at once, without a reload: the new manifest and
# the new bytes together, a file no longer published gone.
printf 'ABCDEFGHIJKLMNOP' > "$work/game/Уровни/первый уровень.txt"
rm "$work/game/empty"
statement=$(cat "$work/out/current/release")
printf 'patched' | dd of="$work/game/data/level.pak" bs=1 seek=70000 conv=notrunc status=none
"$publish" --quiet "${sign[@]}" "$work/game" "$work/out" --slug conf-test --launch start.sh >/dev/null || exit 1
check "manifest changed" 1 "$([ "$manifest" != "$(cat "$work/out/current/manifest.json")" ] && echo 1)"
for protocol in http/1.1 http/2; do
  use_protocol "$protocol"
  check "$protocol: new manifest" "$(cat "$work/out/current/manifest.json")" \
    "$("${client[@]}" -X POST -H 'Content-Length: 0' "$base/api/manifest")"
  check "$protocol: new bytes" "ABCDEFGHIJKLMNOP" "$("${client[@]}" "$base$path")"
  check "$protocol: new range" "KLMNOP" "$("${client[@]}" -r 10- "$base$path")"
  check "$protocol: removed file" 404 "$(code "$base/api/download/empty")"
  check "$protocol: new block index" ok \
    "$(fetched_index "$base/api/blocks/$(digest "$work/game/data/level.pak").blk3" "$work/game/data/level.pak")"
  check "$protocol: block index of the old bytes gone" 404 "$(code "$base/api/blocks/$level_index")"
  check "$protocol: new statement" "$(cat "$work/out/current/release")" "$("${client[@]}" "$base/api/release")"
  check "$protocol: statement changed" 1 "$([ "$statement" != "$("${client[@]}" "$base/api/release")" ] && echo 1)"
  # The replaced release's content addresses stay, for downloads begun from it.
  check "$protocol: object of the old bytes kept" 200 "$(code "$base/api/objects/$level")"
  check "$protocol: object of the new bytes" "$(digest "$work/game/data/level.pak")" \
    "$("${client[@]}" "$base/api/objects/$(digest "$work/game/data/level.pak")" | sha256sum | cut -d' ' -f1)"
done
check "manifest names the new index" yes "$(names_index data/level.pak "$work/game/data/level.pak")"

# -- The rendered defaults' per-client limits. Counts of each status of the
# paths read from stdin, fetched with the given curl options, e.g. "16x200 24x429".
statuses() {
  awk -v base="$base" '{ printf "url = \"%s%s\"\noutput = \"/dev/null\"\n", base, $0 }' > "$work/urls.cfg"
  "${client[@]}" --no-progress-meter "$@" --config "$work/urls.cfg" -w '%{http_code}\n' |
    sort | uniq -c | awk '{ printf "%s%sx%s", separator, $1, $2; separator = " " }'
}
for protocol in http/1.1 http/2; do
  use_protocol "$protocol"
  # A launcher at its most: 64 requests at once (64 streams of one HTTP/2
  # connection; curl opens 64 HTTP/1.1 connections where the launcher keeps
  # 16), thousands of small files a second.
  check "$protocol: 64 at once, $small_files small files" "${small_files}x200" \
    "$(seq -f '/api/download/small/f%04g' 0 $((small_files - 1)) | statuses --parallel --parallel-max 64)"
  # Far more at once from one client: transfers kept running by a slow
  # reader hold the 128 places, every other request is refused at once.
  # Refusals are counted in nginx's log: over HTTP/2 the slow reader holds
  # back the refused streams' headers behind the running ones' data, so
  # curl may never see them.
  log=$state_dir/logs/access.log
  logged=$(wc -l < "$log")
  yes /api/download/large.bin | head -200 | statuses --parallel --parallel-max 200 --limit-rate 16k --max-time 8 >/dev/null
  refusals() { tail -n +$((logged + 1)) "$log" | grep -c '"GET /api/download/large.bin HTTP/[0-9.]*" 429 '; }
  for _ in $(seq 50); do [ "$(refusals)" -ge 72 ] && break; sleep 0.1; done  # nginx logs a stream as it closes
  check "$protocol: 200 at once, refused" 72 "$(refusals)"
  hammered=$(yes /api/manifest | head -40 | statuses -X POST -H 'Content-Length: 0')
  check "$protocol: hammered manifest, answered then refused ($hammered)" 1 \
    "$([[ $hammered =~ ^[0-9]+x200\ [0-9]+x429$ ]] && echo 1)"
done
exit $((failures > 0))
