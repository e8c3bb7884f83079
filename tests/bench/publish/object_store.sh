#!/usr/bin/env bash
# The object store's disk use: a game of FILES files (SIZE MiB in all, a few
# of them large enough for block indexes) published twice with ondrel-publish
# (the second time with a tenth of the files changed), and what objects/ adds
# on disk beyond the generations, measured with du over the whole output
# folder (du counts a hard-linked file once, at its first path), against du
# of the game folder itself.
#
#   tests/bench/publish/object_store.sh [files] [size MiB]   (default 2000 200)
# Environment: BUILD_DIR (default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
files=${1:-2000}
mib=${2:-200}
build=${BUILD_DIR:-$root/build}
cmake --build "$build" --target ondrel-publish >/dev/null
publish="$build/tools/publish/ondrel-publish"
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-objects.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Eight large files (half the bytes, with block indexes), the rest small.
mkdir -p "$work/game/big" "$work/game/small"
for i in $(seq 1 8); do head -c $((mib * 1024 * 1024 / 16)) /dev/urandom > "$work/game/big/b$i.pak"; done
small=$(((mib * 1024 * 1024 / 2) / files))
head -c $((small * files)) /dev/urandom | (cd "$work/game/small" && split -b "$small" -a 5 -d - f)
printf '#!/bin/sh\n' > "$work/game/start.sh"
"$publish" keygen "$work/keys" >/dev/null
run() { "$publish" --quiet --key "$work/keys/ondrel-signing.key" "$work/game" "$work/out" --slug bench --launch start.sh >/dev/null; }
kib() { du -sk "$@" | awk '{ sum += $1 } END { print sum }'; }

report() {  # label
  # One du over both: every file is counted in generations/, so objects/
  # shows only what it adds (its folder and names; copies, if links failed).
  local both generations objects game
  both=$(du -sk "$work/out/generations" "$work/out/objects")
  generations=$(awk 'NR == 1 { print $1 }' <<< "$both")
  objects=$(awk 'NR == 2 { print $1 }' <<< "$both")
  game=$(kib "$work/game")
  printf '%-28s game (du) %8d KiB, generations %8d KiB, objects add %6d KiB: %.3f %% of the game\n' \
    "$1" "$game" "$generations" "$objects" "$(awk -v o="$objects" -v g="$game" 'BEGIN { print 100 * o / g }')"
}
run
report "first publication:"
for f in $(find "$work/game/small" -type f | sort | awk -v n="$files" 'NR % 10 == 0 && NR <= n'); do
  head -c "$small" /dev/urandom > "$f"
done
head -c 4096 /dev/urandom | dd of="$work/game/big/b1.pak" bs=1 seek=1000000 conv=notrunc status=none
run
report "after a tenth changed:"
echo "objects: $(find "$work/out/objects" -type f | wc -l), of them linked: $(find "$work/out/objects" -type f -links +1 | wc -l)"
