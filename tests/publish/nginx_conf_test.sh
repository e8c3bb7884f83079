#!/usr/bin/env bash
# deploy/nginx.conf answers as the launcher relies on: the manifest to POST,
# GET and HEAD; files with byte ranges, 416 past the end, 404 for anything
# not published; nothing else served.
#
#   nginx_conf_test.sh PUBLISH SOURCE_DIR
set -uo pipefail
publish=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-nginx-conf.XXXXXX")
cleanup() { "$source/tools/demo/nginx-serve.sh" stop "$work/nginx"; rm -rf "$work"; }
trap cleanup EXIT
failures=0
check() {  # label expected actual
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected $2, got $3"; failures=$((failures + 1)); fi
}

mkdir -p "$work/game/Уровни"
printf '#!/bin/sh\n' > "$work/game/start.sh"
printf '0123456789' > "$work/game/Уровни/первый уровень.txt"
: > "$work/game/empty"
"$publish" --quiet "$work/game" "$work/out" --slug conf-test --launch start.sh >/dev/null || exit 1
port=$("$source/tools/demo/nginx-serve.sh" start "$work/nginx" "$work/out" --plain) || exit 1
url="http://127.0.0.1:$port"
code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
file="$url/api/download/%D0%A3%D1%80%D0%BE%D0%B2%D0%BD%D0%B8/%D0%BF%D0%B5%D1%80%D0%B2%D1%8B%D0%B9%20%D1%83%D1%80%D0%BE%D0%B2%D0%B5%D0%BD%D1%8C.txt"

manifest=$(cat "$work/out/current/manifest.json")
check "POST manifest, empty body" "$manifest" "$(curl -s -X POST -H 'Content-Length: 0' "$url/api/manifest")"
check "POST manifest status" 200 "$(code -X POST -H 'Content-Length: 0' "$url/api/manifest")"
check "POST manifest type" "application/json" \
  "$(curl -s -o /dev/null -w '%{content_type}' -X POST -H 'Content-Length: 0' "$url/api/manifest")"
check "GET manifest" "$manifest" "$(curl -s "$url/api/manifest")"
check "HEAD manifest" 200 "$(code -I "$url/api/manifest")"
check "PUT manifest refused" 403 "$(code -X PUT --data x "$url/api/manifest")"
check "DELETE manifest refused" 403 "$(code -X DELETE "$url/api/manifest")"

check "file" "0123456789" "$(curl -s "$file")"
check "range from 4" "456789" "$(curl -s -r 4- "$file")"
check "range status" 206 "$(code -r 4- "$file")"
check "range at the end" 416 "$(code -r 10- "$file")"
check "empty file" "200 0" "$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "$url/api/download/empty")"
check "unknown file" 404 "$(code "$url/api/download/missing.bin")"
check "POST to a file refused" 403 "$(code -X POST "$url/api/download/empty")"
check "folder listing" 403 "$(code "$url/api/download/%D0%A3%D1%80%D0%BE%D0%B2%D0%BD%D0%B8/")"
check "manifest file by path" 404 "$(code "$url/manifest.json")"
check "state file by path" 404 "$(code "$url/.ondrel_publish_state")"
check "current by path" 404 "$(code "$url/current/manifest.json")"
check "generation by path" 404 "$(code "$url/generations/1/manifest.json")"
check "record through files" 404 "$(code --path-as-is "$url/api/download/../.ondrel_publish_state")"
check "escape the files tree" 404 "$(code --path-as-is "$url/api/download/../manifest.json")"
check "escape, encoded" 404 "$(code --path-as-is "$url/api/download/%2E%2E/manifest.json")"
check "internal manifest location" 404 "$(code "$url/.ondrel-manifest")"
check "other path" 404 "$(code "$url/")"

# A re-publication is served at once, without a reload: the new manifest and
# the new bytes together, a file no longer published gone.
printf 'ABCDEFGHIJKLMNOP' > "$work/game/Уровни/первый уровень.txt"
rm "$work/game/empty"
"$publish" --quiet "$work/game" "$work/out" --slug conf-test --launch start.sh >/dev/null || exit 1
check "new manifest" "$(cat "$work/out/current/manifest.json")" "$(curl -s -X POST -H 'Content-Length: 0' "$url/api/manifest")"
check "manifest changed" 1 "$([ "$manifest" != "$(cat "$work/out/current/manifest.json")" ] && echo 1)"
check "new bytes" "ABCDEFGHIJKLMNOP" "$(curl -s "$file")"
check "new range" "KLMNOP" "$(curl -s -r 10- "$file")"
check "removed file" 404 "$(code "$url/api/download/empty")"
exit $((failures > 0))
