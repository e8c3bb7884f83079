#!/usr/bin/env bash
# SHA-256 throughput of sha256File against `openssl dgst -sha256` and
# `sha256sum`, side by side on one page-cached 1 GiB file, best of several
# interleaved runs. Prints MB/s (10^6 bytes per second of wall time, and per
# second of CPU time, which a busy machine disturbs less) and the ratios.
#
#   tests/bench/sha256/run.sh              # fast path (SHA extensions if present)
#   tests/bench/sha256/run.sh --portable   # portable path; OpenSSL is then kept
#                                          # off its SHA extensions too, as on a
#                                          # processor without them
# Environment: BUILD_DIR (default build-bench), BENCH_FILE (default
# /tmp/ondrel-sha256-1GiB.bin, made once from /dev/urandom), RUNS (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
portable=""
if [ "${1:-}" = "--portable" ]; then portable="--portable"; fi
build=${BUILD_DIR:-$root/build-bench}
file=${BENCH_FILE:-/tmp/ondrel-sha256-1GiB.bin}
runs=${RUNS:-5}
size=1073741824

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDREL_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_sha256 >/dev/null
bench="$build/tests/bench/sha256/bench_sha256"

if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne "$size" ]; then
  head -c "$size" /dev/urandom >"$file"
fi
cat "$file" >/dev/null  # into the page cache

# OPENSSL_ia32cap: the second word masks CPUID leaf 7 EBX; bit 29 is SHA.
openssl_env=()
if [ -n "$portable" ]; then openssl_env=(env OPENSSL_ia32cap=":~0x20000000"); fi

declare -A best_wall best_cpu digest
measure() {  # name command...
  local name=$1; shift
  local out timing wall cpu
  TIMEFORMAT='%R %U %S'
  { timing=$( { time "$@" >"$tmp_out"; } 2>&1 ); } 
  out=$(cut -c1-64 "$tmp_out")
  wall=$(echo "$timing" | awk '{print $1}')
  cpu=$(echo "$timing" | awk '{print $2 + $3}')
  digest[$name]=$out
  if [ -z "${best_wall[$name]:-}" ] || awk -v a="$wall" -v b="${best_wall[$name]}" 'BEGIN{exit !(a<b)}'; then
    best_wall[$name]=$wall
  fi
  if [ -z "${best_cpu[$name]:-}" ] || awk -v a="$cpu" -v b="${best_cpu[$name]}" 'BEGIN{exit !(a<b)}'; then
    best_cpu[$name]=$cpu
  fi
}
tmp_out=$(mktemp)
trap 'rm -f "$tmp_out"' EXIT

for _ in $(seq "$runs"); do
  measure ondrel "$bench" $portable "$file"
  measure openssl "${openssl_env[@]}" openssl dgst -sha256 -r "$file"
  measure sha256sum sha256sum "$file"
done
path=$("$bench" $portable "$file" | awk '{print $2}')

for name in openssl sha256sum; do
  if [ "${digest[$name]}" != "${digest[ondrel]}" ]; then
    echo "digest mismatch: ondrel ${digest[ondrel]} vs $name ${digest[$name]}" >&2
    exit 1
  fi
done

cpu_name=$(awk -F': ' '/^model name/{print $2; exit}' /proc/cpuinfo)
echo "processor: $cpu_name"
echo "sha256File path: $path${portable:+ (forced)}; openssl: $([ -n "$portable" ] && echo "SHA extensions masked" || echo "default")"
echo "file: $file (1 GiB, page-cached), best of $runs runs each"
printf '%-10s %10s %10s\n' tool "MB/s wall" "MB/s cpu"
for name in ondrel openssl sha256sum; do
  printf '%-10s %10.0f %10.0f\n' "$name" \
    "$(awk -v s="${best_wall[$name]}" -v n=$size 'BEGIN{print n/s/1e6}')" \
    "$(awk -v s="${best_cpu[$name]}" -v n=$size 'BEGIN{print n/s/1e6}')"
done
for name in openssl sha256sum; do
  printf 'ratio ondrel/%-9s wall %.2fx  cpu %.2fx\n' "$name" \
    "$(awk -v a="${best_wall[$name]}" -v b="${best_wall[ondrel]}" 'BEGIN{print a/b}')" \
    "$(awk -v a="${best_cpu[$name]}" -v b="${best_cpu[ondrel]}" 'BEGIN{print a/b}')"
done
