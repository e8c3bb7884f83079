#!/usr/bin/env bash
# planDelta on a page-cached 512 MiB old copy against `sha256sum` of the same
# file, side by side, best of several interleaved runs. Two new versions are
# planned: one with a single 64 KiB block changed (the usual update), and one
# with no block in common (every offset rolled, nothing to jump over).
# planDelta's time is taken inside bench_match around the call alone (the new
# file's block index is built first, as the publisher would have); sha256sum's
# is the whole process. Prints seconds of wall and CPU time and the ratios
# sha256sum / planDelta (above 1: the plan is faster than hashing the file once).
#
#   tests/bench/match/run.sh
# Environment: BUILD_DIR (default build-bench), BENCH_DIR (default /tmp, three
# 512 MiB files made once from /dev/urandom), RUNS (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
dir=${BENCH_DIR:-/tmp}
runs=${RUNS:-3}
size=$((512 * 1024 * 1024))
block=65536

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDREL_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_match >/dev/null
bench="$build/tests/bench/match/bench_match"

old="$dir/ondrel-match-old.bin"
one="$dir/ondrel-match-one-block.bin"
other="$dir/ondrel-match-other.bin"
if [ ! -f "$old" ] || [ "$(stat -c %s "$old")" -ne "$size" ]; then head -c "$size" /dev/urandom >"$old"; fi
if [ ! -f "$other" ] || [ "$(stat -c %s "$other")" -ne "$size" ]; then head -c "$size" /dev/urandom >"$other"; fi
cp "$old" "$one"
head -c "$block" /dev/urandom | dd of="$one" bs="$block" seek=3000 conv=notrunc status=none
cat "$old" "$one" "$other" >/dev/null  # into the page cache

declare -A best_wall best_cpu
keep_best() {  # name wall cpu
  if [ -z "${best_wall[$1]:-}" ] || awk -v a="$2" -v b="${best_wall[$1]}" 'BEGIN{exit !(a<b)}'; then best_wall[$1]=$2; fi
  if [ -z "${best_cpu[$1]:-}" ] || awk -v a="$3" -v b="${best_cpu[$1]}" 'BEGIN{exit !(a<b)}'; then best_cpu[$1]=$3; fi
}
plan() {  # name new-file expected-fetch-bytes
  local out
  out=$("$bench" "$old" "$2")
  read -r wall cpu fetch copied segments <<<"$out"
  if [ "$fetch" -ne "$3" ] || [ $((fetch + copied)) -ne "$size" ]; then
    echo "$1: planned $fetch bytes to fetch and $copied to copy in $segments segments; expected $3 to fetch" >&2
    exit 1
  fi
  keep_best "$1" "$wall" "$cpu"
}

for _ in $(seq "$runs"); do
  plan one-block "$one" "$block"
  TIMEFORMAT='%R %U %S'
  timing=$( { time sha256sum "$old" >/dev/null; } 2>&1 )
  keep_best sha256sum "$(echo "$timing" | awk '{print $1}')" "$(echo "$timing" | awk '{print $2 + $3}')"
  plan nothing-shared "$other" "$size"
done

echo "processor: $(awk -F': ' '/^model name/{print $2; exit}' /proc/cpuinfo)"
echo "old copy: $old (512 MiB, page-cached), block $block bytes, best of $runs runs each"
printf '%-30s %8s %8s\n' "" "wall s" "cpu s"
for name in sha256sum one-block nothing-shared; do
  printf '%-30s %8.3f %8.3f\n' "$([ "$name" = sha256sum ] && echo sha256sum || echo "planDelta $name")" \
    "${best_wall[$name]}" "${best_cpu[$name]}"
done
for name in one-block nothing-shared; do
  printf 'ratio sha256sum/planDelta %-15s wall %.2fx  cpu %.2fx\n' "$name" \
    "$(awk -v a="${best_wall[sha256sum]}" -v b="${best_wall[$name]}" 'BEGIN{print a/b}')" \
    "$(awk -v a="${best_cpu[sha256sum]}" -v b="${best_cpu[$name]}" 'BEGIN{print a/b}')"
done
