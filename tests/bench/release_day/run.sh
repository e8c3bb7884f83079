#!/usr/bin/env bash
# Release day on one machine: the origin and two caching edges, each from our
# own rendered nginx configuration (render-nginx-conf.sh, --edge for the
# edges), and N headless launchers started at once, half on each edge, each
# with its own HOME, installing a signed release of SMALL small files and
# four large ones; then the same launchers updating to a release that changes
# a tenth of the files. For each round it prints the launchers that ended
# byte-exact, the wall time, the origin's bytes sent divided by (release
# bytes x edges), each edge's throughput and the largest peak resident memory
# of a launcher. Last, one headless install from a warm edge against the
# reference, in turns: curl --parallel (50 at once) fetching the same objects
# from that edge, then sha256sum over them (the launcher's install includes
# its flush to disk; both start with nothing dirty).
#
#   tests/bench/release_day/run.sh [N] [SMALL]     (default 100 300)
# Environment: BUILD_DIR (default build-bench), RUNS (rounds of the single install, default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
n=${1:-100}
small=${2:-300}
build=${BUILD_DIR:-$root/build-bench}
# shellcheck source=tests/bench/bench_build.sh
. "$root/tests/bench/bench_build.sh"
bench_build "$build" Release ondrel-launcher ondrel-publish
publish=$build/tools/publish/ondrel-publish
serve=$root/tools/demo/nginx-serve.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-release-day.XXXXXX")
cleanup() {
  for s in edge1 edge2 origin; do "$serve" stop "$work/$s" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The game: SMALL files of 4 to 64 KiB and four of 8 MiB.
mkdir -p "$work/game/data" "$work/game/big"
for i in $(seq 1 "$small"); do head -c $((4096 * (1 + i % 16))) /dev/urandom > "$work/game/data/f$i.dat"; done
for i in 1 2 3 4; do head -c $((8 * 1024 * 1024)) /dev/urandom > "$work/game/big/b$i.pak"; done
printf '#!/bin/sh\n' > "$work/game/start.sh"
"$publish" keygen "$work/keys" > /dev/null
publish_release() {
  "$publish" --quiet --key "$work/keys/ondrel-signing.key" "$work/game" "$work/published" --slug release-day \
    --name "Release Day" --launch start.sh > /dev/null
}
publish_release
# The launcher trusts the release's key: a copy of it with a keys folder.
mkdir -p "$work/bin/keys"
cp "$build/ondrel-launcher" "$work/bin/"
cp "$work/keys/ondrel-signing.pub" "$work/bin/keys/"
launcher=$work/bin/ondrel-launcher

# The origin leaves its per-client limits off: behind the edges every
# player has an edge's address (docs/serving.md, "Release day").
origin_port=$("$serve" start "$work/origin" "$work/published" --plain --download-connections off --manifest-rate off)
edges=()
for e in 1 2; do
  port=$("$serve" start "$work/edge$e" --edge "http://127.0.0.1:$origin_port" --plain)
  edges+=("http://127.0.0.1:$port")
done
echo "origin http://127.0.0.1:$origin_port, edges ${edges[*]}; $n launchers, $small small files and 4 x 8 MiB"

log_bytes() { awk '{ sum += $10 } END { printf "%.0f\n", sum }' "$1"; }         # combined format
edge_bytes() { awk '{ sum += $8 } END { printf "%.0f\n", sum }' "$1"; }         # the edge's format
release_bytes() { du -sb --apparent-size "$work/game" | cut -f1; }
now() { date +%s.%N; }

# peak PID FILE: the process's resident high-water mark in KiB, polled until it ends.
peak() {
  local hwm=0 v
  while kill -0 "$1" 2>/dev/null; do
    v=$(awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true)
    [ -n "$v" ] && hwm=$v
    sleep 0.5
  done
  echo "$hwm" > "$2"
}

round() {  # LABEL
  local label=$1 i pids=() start end origin0 e0=() ok=0 failed=0 want
  origin0=$(log_bytes "$work/origin/logs/access.log")
  for e in 1 2; do e0+=("$(edge_bytes "$work/edge$e/logs/access.log")"); done
  start=$(now)
  for i in $(seq 1 "$n"); do
    mkdir -p "$work/homes/$i"
    env -u DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$work/homes/$i" ONDREL_SERVER="${edges[$((i % 2))]}" \
      "$launcher" --headless install > /dev/null 2> "$work/homes/$i.err" &
    pids+=($!)
    peak "$!" "$work/homes/$i.peak" &
  done
  for i in $(seq 1 "$n"); do
    if wait "${pids[$((i - 1))]}"; then ok=$((ok + 1)); else failed=$((failed + 1)); fi
  done
  end=$(now)
  wait
  want=$(cd "$work/game" && find . -type f -exec sha256sum {} + | sort)
  local exact=0
  for i in $(seq 1 "$n"); do
    [ "$(cd "$work/homes/$i/.local/share/OndrelLauncher/Games/release-day" &&
        find . -type f ! -name '.ondrel_*' -exec sha256sum {} + | sort)" = "$want" ] && exact=$((exact + 1))
  done
  local wall origin_sent bytes
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  origin_sent=$(( $(log_bytes "$work/origin/logs/access.log") - origin0 ))
  bytes=$(release_bytes)
  printf '%s: %d of %d launchers byte-exact (%d exited 0, %d failed), wall %s s\n' "$label" "$exact" "$n" "$ok" \
    "$failed" "$wall"
  awk -v o="$origin_sent" -v r="$bytes" 'BEGIN { printf "  origin sent %.1f MiB = %.3f x (release %.1f MiB x 2 edges)   goal <= 1.05\n",
    o / 1048576, o / (2 * r), r / 1048576 }'
  for e in 1 2; do
    awk -v s="$(( $(edge_bytes "$work/edge$e/logs/access.log") - e0[e - 1] ))" -v w="$wall" -v e="$e" \
      'BEGIN { printf "  edge %d sent %.1f MiB, %.1f MiB/s\n", e, s / 1048576, s / 1048576 / w }'
  done
  sort -n "$work"/homes/*.peak | tail -n 1 | awk '{ printf "  peak resident memory of a launcher: %.1f MB (goal <= 25)\n", $1 * 1024 / 1e6 }'
  { grep -h . "$work"/homes/*.err 2>/dev/null || true; } | { grep -v '^\(Связываемся\|Проверяем\|\[\|Установлена\)' || true; } |
    sort | uniq -c | head -n 5 | sed 's/^/  launcher said: /'
}

round "install"
# A tenth of the small files changed, and one block of each large file.
for i in $(seq 10 10 "$small"); do head -c $((4096 * (1 + i % 16))) /dev/urandom > "$work/game/data/f$i.dat"; done
for i in 1 2 3 4; do head -c 65536 /dev/urandom | dd of="$work/game/big/b$i.pak" bs=1 seek=4000000 conv=notrunc status=none; done
publish_release
round "update (a tenth changed)"

# One launcher from the warm edge 1 against curl --parallel and sha256sum,
# taken in turns RUNS times; the ratio of the medians, each round printed.
edge=${edges[1]}
manifest_digests=$(curl -sf -X POST "$edge/api/manifest" | grep -o '"sha256" *: *"[0-9a-f]*"' | grep -o '[0-9a-f]\{64\}' | sort -u)
: > "$work/urls"
for d in $manifest_digests; do printf 'url = "%s/api/objects/%s"\noutput = "%s/ref/%s"\n' "$edge" "$d" "$work" "$d" >> "$work/urls"; done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: > "$work/ours" && : > "$work/refs"
for _ in $(seq 1 "${RUNS:-5}"); do
  rm -rf "$work/one" "$work/ref" && mkdir -p "$work/one" "$work/ref"
  sync
  start=$(now)
  env -u DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$work/one" ONDREL_SERVER="$edge" "$launcher" --headless install \
    > /dev/null 2>&1 || echo "  the single launcher failed"
  awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }' >> "$work/ours"
  sync
  start=$(now)
  curl -sf --no-progress-meter --parallel --parallel-max 50 -K "$work/urls"
  (cd "$work/ref" && find . -type f -exec sha256sum {} + > /dev/null)
  awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }' >> "$work/refs"
done
ours=$(median < "$work/ours") ref=$(median < "$work/refs")
echo "  rounds, ours: $(tr '\n' ' ' < "$work/ours")"
echo "  rounds, curl --parallel + sha256sum: $(tr '\n' ' ' < "$work/refs")"
awk -v o="$ours" -v r="$ref" 'BEGIN { printf "one headless install from a warm edge: median %.2f s; curl --parallel + sha256sum: median %.2f s; ratio %.2f (goal <= 1.1)\n", o, r, o / r }'
