#!/usr/bin/env bash
# planDelta on page-cached older copies against `sha256sum` of the same file,
# side by side, best of several interleaved runs. planDelta's time is taken
# inside bench_match around the call alone (the new file's block index is
# built first, as the publisher would have); sha256sum's is the whole process.
#
# On a 512 MiB older copy of random bytes, three new versions are planned: one
# with a single 64 KiB block changed (the usual update), one with no block in
# common (every offset rolled, nothing to jump over), and the one-block
# version with every strong sum of its index spoiled (a failed strong check at
# every block: the budget's worst case, about one more hash of the file).
# On a 64 MiB older copy of 4 MiB random bytes and 60 MiB of zeros, the worst
# cases of zero padding: the same 4 MiB and one block of spaces as the new
# version, and a hostile index giving every block of a 64 MiB random file the
# weak sum of a zero block (a weak hit at every offset of the padding).
#
# Prints seconds of wall and CPU time, the strong sums taken, and the ratios
# sha256sum / planDelta (above 1: the plan is faster than hashing the file once).
#
#   tests/bench/match/run.sh
# Environment: BUILD_DIR (default build-bench), BENCH_DIR (default /tmp, the
# files made once from /dev/urandom), RUNS (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
dir=${BENCH_DIR:-/tmp}
runs=${RUNS:-3}
size=$((512 * 1024 * 1024))
block=65536

. "$root/tests/bench/bench_build.sh"
bench_build "$build" RelWithDebInfo bench_match
bench="$build/tests/bench/match/bench_match"

old="$dir/ondrel-match-old.bin"
one="$dir/ondrel-match-one-block.bin"
other="$dir/ondrel-match-other.bin"
if [ ! -f "$old" ] || [ "$(stat -c %s "$old")" -ne "$size" ]; then head -c "$size" /dev/urandom >"$old"; fi
if [ ! -f "$other" ] || [ "$(stat -c %s "$other")" -ne "$size" ]; then head -c "$size" /dev/urandom >"$other"; fi
cp "$old" "$one"
head -c "$block" /dev/urandom | dd of="$one" bs="$block" seek=3000 conv=notrunc status=none
padded="$dir/ondrel-match-padded.bin"
spaces="$dir/ondrel-match-spaces.bin"
random64="$dir/ondrel-match-random64.bin"
if [ ! -f "$padded" ] || [ ! -f "$spaces" ] || [ ! -f "$random64" ]; then
  head -c $((4 * 1024 * 1024)) /dev/urandom >"$spaces.data"
  { cat "$spaces.data"; head -c $((60 * 1024 * 1024)) /dev/zero; } >"$padded"
  { cat "$spaces.data"; head -c "$block" /dev/zero | tr '\0' ' '; } >"$spaces"
  rm -f "$spaces.data"
  head -c $((64 * 1024 * 1024)) /dev/urandom >"$random64"
fi
cat "$old" "$one" "$other" "$padded" "$spaces" "$random64" >/dev/null  # into the page cache

declare -A best_wall best_cpu strong
keep_best() {  # name wall cpu
  if [ -z "${best_wall[$1]:-}" ] || awk -v a="$2" -v b="${best_wall[$1]}" 'BEGIN{exit !(a<b)}'; then best_wall[$1]=$2; fi
  if [ -z "${best_cpu[$1]:-}" ] || awk -v a="$3" -v b="${best_cpu[$1]}" 'BEGIN{exit !(a<b)}'; then best_cpu[$1]=$3; fi
}
plan() {  # name old-file new-file expected-fetch-bytes [bench_match's hostile-index option]
  local out
  out=$("$bench" ${5:+"$5"} "$2" "$3")
  read -r wall cpu fetch copied segments strong_sums failed <<<"$out"
  if [ "$fetch" -ne "$4" ] || [ $((fetch + copied)) -ne "$(stat -c %s "$3")" ]; then
    echo "$1: planned $fetch bytes to fetch and $copied to copy in $segments segments; expected $4 to fetch" >&2
    exit 1
  fi
  keep_best "$1" "$wall" "$cpu"
  strong[$1]="$strong_sums ($failed failed)"
}
hash_time() {  # name file
  local timing
  TIMEFORMAT='%R %U %S'
  timing=$( { time sha256sum "$2" >/dev/null; } 2>&1 )
  keep_best "$1" "$(echo "$timing" | awk '{print $1}')" "$(echo "$timing" | awk '{print $2 + $3}')"
}

for _ in $(seq "$runs"); do
  plan one-block "$old" "$one" "$block"
  hash_time sha256sum "$old"
  plan nothing-shared "$old" "$other" "$size"
  plan wrong-strong "$old" "$one" "$size" --wrong-strong
  hash_time sha256sum-padded "$padded"
  plan zero-padding "$padded" "$spaces" "$block"
  plan zero-weak "$padded" "$random64" $((64 * 1024 * 1024)) --zero-weak
done

echo "processor: $(awk -F': ' '/^model name/{print $2; exit}' /proc/cpuinfo)"
echo "old copies: $old (512 MiB), $padded (4 MiB + 60 MiB zeros), page-cached;" \
  "block $block bytes, best of $runs runs each"
printf '%-30s %8s %8s  %s\n' "" "wall s" "cpu s" "strong sums"
for name in sha256sum one-block nothing-shared wrong-strong sha256sum-padded zero-padding zero-weak; do
  label="planDelta $name"
  case $name in sha256sum) label="sha256sum (512 MiB)" ;; sha256sum-padded) label="sha256sum (padded)" ;; esac
  printf '%-30s %8.3f %8.3f  %s\n' "$label" "${best_wall[$name]}" "${best_cpu[$name]}" "${strong[$name]:-}"
done
ratio() {  # name reference
  printf 'ratio sha256sum/planDelta %-15s wall %.2fx  cpu %.2fx\n' "$1" \
    "$(awk -v a="${best_wall[$2]}" -v b="${best_wall[$1]}" 'BEGIN{print a/b}')" \
    "$(awk -v a="${best_cpu[$2]}" -v b="${best_cpu[$1]}" 'BEGIN{print a/b}')"
}
for name in one-block nothing-shared wrong-strong; do ratio "$name" sha256sum; done
for name in zero-padding zero-weak; do ratio "$name" sha256sum-padded; done
