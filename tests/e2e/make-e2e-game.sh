#!/usr/bin/env bash
# Writes the end-to-end test game and its manifest:
#   DIR/files/...        the served files (under /api/download/)
#   DIR/manifest.json    the answer of /api/manifest
# The game: bin/start.sh, which appends a line to launched.log beside itself
# (the proof that "Играть" started it), a small text file listed first (so a
# pause mid-way leaves finished files behind) and a 5 MiB data file.
set -euo pipefail
dir=${1:?usage: make-e2e-game.sh DIR}
files="$dir/files"
mkdir -p "$files/bin" "$files/data"

cat > "$files/bin/start.sh" <<'GAME'
#!/bin/sh
# The end-to-end test game: leaves a mark and ends.
date '+%s %N' >> launched.log
GAME
printf 'E2E Quest: level one.\n' > "$files/data/level1.txt"
# Reproducible bytes, so that a kept home finds the same game.
head -c $((5 * 1024 * 1024)) /dev/zero | openssl enc -aes-128-ctr -nosalt \
  -K 0123456789abcdef0123456789abcdef -iv 00000000000000000000000000000000 > "$files/data/world.bin"

entry() {  # path
  local size digest
  size=$(stat -c %s "$files/$1")
  digest=$(sha256sum "$files/$1" | cut -d' ' -f1)
  printf '{"path": "%s", "size": %s, "sha256": "%s"}' "$1" "$size" "$digest"
}
{
  printf '{"ok": true, "game": {"slug": "e2e-quest", "name": "E2E Quest"},\n'
  printf ' "launch": {"linux": "bin/start.sh"},\n "files": [\n  '
  entry data/level1.txt; printf ',\n  '
  entry bin/start.sh; printf ',\n  '
  entry data/world.bin
  printf '\n ]}\n'
} > "$dir/manifest.json"
