#!/usr/bin/env bash
# Updating one large file from an older copy: the launcher against zsync,
# side by side in one run, from one nginx on 127.0.0.1 (run as root: nginx
# runs in the foreground from a throw-away config and is stopped at the end;
# the Debian package zsync is installed with apt-get when missing).
#
#   tests/bench/delta/run.sh [SIZE_MIB] [--every-block]
#
# An old file of SIZE_MIB (default 512) random bytes, and new versions of it:
#   one-block    100 bytes changed inside one block
#   insert       100 bytes inserted 4 KiB from the start
#   delete       100 bytes deleted 4 KiB from the start
#   move         the 64 KiB block at 1 MiB moved to three quarters of the file
#   truncate     the last 10 % cut off
#   grow         10 % random bytes appended
#   every-block  (with --every-block) one byte changed in every block: a
#                whole-file case
# For each case the new version is published with ondrel-publish and, beside
# it, made into a zsync control file by zsyncmake with the launcher's block
# size (64 KiB up to 1 GiB, doubled above until at most 16,384 blocks). Then:
#   ours   bench_update (a Launcher from start-up to Ready) on a game folder
#          holding the old version, confirmed in its digest cache as a player
#          who installed it has it: manifest, verification, download
#   zsync  `zsync -i OLD -o OUT URL.zsync`: control file, then ranges
#   whole  bench_update on an empty game folder, and `curl -o` of the new file
# Seconds are wall time; bytes are what nginx sent for the run ($bytes_sent:
# headers and bodies, summed over its access log between two marker
# requests). Every result is compared byte for byte with the new version.
#
# The line is 100 Mbit/s: nginx's limit_rate 12500000 (bytes a second) holds
# for every request, and so for every connection, as neither client runs two
# requests at once here: the game is one file (and a start script), which the
# launcher fetches over one connection, as zsync does. A client that ran
# requests in parallel would get more than the line. nginx counts the limit
# from each request's start in whole seconds, plus one: the first 12.5 to
# 25 MB of every request go at once. So small transfers run at loopback
# speed for both clients, and a client making many requests gets that start
# many times: the request counts are printed for each case.
#
# Goals: ours sends no more bytes than zsync and takes no longer; the
# one-block case is at least 20 x faster than the whole file.
# The machine is shared: the load average before and after is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
size_mib=512
every_block=0
for arg in "$@"; do
  case "$arg" in
    --every-block) every_block=1 ;;
    ''|*[!0-9]*) echo "usage: $0 [SIZE_MIB] [--every-block]" >&2; exit 2 ;;
    *) size_mib=$arg ;;
  esac
done
[ "$size_mib" -ge 2 ] || { echo "delta bench: SIZE_MIB must be at least 2" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "delta bench: run as root (nginx, apt-get)" >&2; exit 1; }
for tool in nginx curl cmp python3 cmake ninja; do
  command -v "$tool" >/dev/null || { echo "delta bench: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

. "$root/tests/bench/bench_nginx.sh"
bench_work ondrel-delta-bench
trap 'exit 130' INT TERM

# zsync from Debian. apt-get may be busy with another install: wait for its
# lock, 30 s at a time, at most ten times.
install_zsync() {
  local attempt updated=0
  for attempt in $(seq 10); do
    apt-get install -y -qq --no-install-recommends zsync > "$work/apt.log" 2>&1 && return 0
    if grep -q 'Could not get lock\|Unable to acquire\|is held by process' "$work/apt.log"; then
      echo "delta bench: apt-get is busy, waiting 30 s (attempt $attempt of 10)" >&2
      sleep 30
    elif [ "$updated" = 0 ] && grep -q 'Unable to locate package' "$work/apt.log"; then
      updated=1
      apt-get update -qq >> "$work/apt.log" 2>&1 || true
    else
      break
    fi
  done
  cat "$work/apt.log" >&2
  echo "delta bench: could not install the Debian package zsync with apt-get (output above);" \
       "install it (apt-get install zsync) and run this again" >&2
  exit 1
}
if ! command -v zsync >/dev/null || ! command -v zsyncmake >/dev/null; then install_zsync; fi

build="$root/build-bench-delta"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_TESTS=OFF >/dev/null
ninja -C "$build" bench_update ondrel-publish >/dev/null
bench="$build/tests/bench/delta/bench_update"
publish="$build/tools/publish/ondrel-publish"

size=$((size_mib * 1048576))
block=65536
while [ $((block * 16384)) -lt $((size + size / 10)) ] && [ "$block" -lt 16777216 ]; do block=$((block * 2)); done
# Every run is bounded: the whole file at the line's speed, three times over.
limit=$((60 + 3 * size / 12500000))
slug=delta-bench
mkdir -p "$work/game/data" "$work/zsync"

port=$((20000 + RANDOM % 20000))
# The launcher's locations as deploy/nginx.conf serves them (the manifest
# answers a POST, one range per file request), and zsync's files beside
# them, where nginx answers many ranges in one request, as zsync asks.
{ bench_nginx_head 64; cat <<EOF
http {
  log_format bench '\$bytes_sent \$body_bytes_sent \$status "\$request"';
  access_log $work/access.log bench;
  sendfile on;
  types { }
  default_type application/octet-stream;
  limit_rate 12500000;
$(bench_nginx_temp_paths)
  server {
    listen 127.0.0.1:$port;
    location = /api/manifest {
      error_page 405 =200 /.manifest;
      alias $work/published/current/manifest.json;
    }
    location = /.manifest { internal; alias $work/published/current/manifest.json; }
    location /api/download/ { alias $work/published/current/files/; max_ranges 1; }
    location /api/blocks/ { alias $work/published/current/blocks/; max_ranges 1; }
    location /zsync/ { alias $work/zsync/; }
    location /mark/ { return 204; }
  }
}
EOF
} > "$work/nginx.conf"
timeout 10800 nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
url="http://127.0.0.1:$port"
for _ in $(seq 100); do curl -s -o /dev/null "$url/mark/up" && break; sleep 0.05; done
curl -s -o /dev/null "$url/mark/up" || { cat "$work/error.log" >&2; echo "delta bench: nginx did not start" >&2; exit 1; }

now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
mark() {  # name: a request nginx logs, to find a run's lines
  curl -s -o /dev/null "$url/mark/$1"
  for _ in $(seq 100); do grep -q "GET /mark/$1 " "$work/access.log" && return 0; sleep 0.02; done
  echo "delta bench: marker $1 not logged" >&2; exit 1
}
sent_between() {  # start end: "bytes requests" nginx answered between two markers
  awk -v s="GET /mark/$1 " -v e="GET /mark/$2 " 'index($0, e) { on = 0 } on { b += $1; n++ } index($0, s) { on = 1 }
    END { printf "%d %d\n", b, n }' "$work/access.log"
}
same_or_fail() {  # result new who
  cmp -s "$1" "$2" || { echo "delta bench: $3: the result differs from the new version" >&2; exit 1; }
}
# Runs a command (output in $work/run.log, shown on failure) and sets took
# (seconds), sent (bytes nginx sent meanwhile) and requests (their count).
# Every run starts with nothing waiting to be written: the launcher flushes
# the file system before it records a finished file, and would otherwise pay
# for the set-up's copies too.
timed() {  # name command...
  local t0 status=0
  sync
  mark "$1-start"
  t0=$(now)
  timeout "$limit" "${@:2}" > "$work/run.log" 2>&1 || status=$?
  took=$(seconds_since "$t0")
  mark "$1-end"
  [ "$status" = 0 ] || { cat "$work/run.log" >&2; echo "delta bench: $1 failed (exit status $status)" >&2; exit 1; }
  read -r sent requests < <(sent_between "$1-start" "$1-end")
}

piece() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" bs=1M status=none; }
random_bytes() { head -c "$1" /dev/urandom; }
make_version() {  # case old new
  local old=$2 new=$3 moved=1048576 to=$((size * 3 / 4))
  case "$1" in
    one-block) cp "$old" "$new"
               random_bytes 100 | dd of="$new" seek=$((size / 2 + 12345)) oflag=seek_bytes conv=notrunc status=none ;;
    insert) { piece "$old" 0 4096; random_bytes 100; piece "$old" 4096 $((size - 4096)); } > "$new" ;;
    delete) { piece "$old" 0 4096; piece "$old" 4196 $((size - 4196)); } > "$new" ;;
    move) { piece "$old" 0 "$moved"; piece "$old" $((moved + 65536)) $((to - moved - 65536))
            piece "$old" "$moved" 65536; piece "$old" "$to" $((size - to)); } > "$new" ;;
    truncate) piece "$old" 0 $((size * 9 / 10)) > "$new" ;;
    grow) { cat "$old"; random_bytes $((size / 10)); } > "$new" ;;
    every-block) python3 - "$old" "$new" "$block" <<'PY'
import sys
old, new, block = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(old, "rb") as src, open(new, "wb") as dst:
    while chunk := bytearray(src.read(block)):
        chunk[len(chunk) // 2] ^= 0xFF
        dst.write(chunk)
PY
    ;;
  esac
}
publish_game() { "$publish" --quiet "$work/game" "$work/published" --slug "$slug" --launch start.sh > /dev/null; }

echo "== delta update of one file of $size_mib MiB (block $((block / 1024)) KiB), line 12.5 MB/s"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# The old version, published and installed: its digest cache confirms it.
printf '#!/bin/sh\n' > "$work/game/start.sh"
random_bytes "$size" > "$work/old.pak"
cp "$work/old.pak" "$work/game/data/world.pak"
publish_game
mkdir -p "$work/seed/$slug"
cp -a "$work/game/." "$work/seed/$slug/"
"$bench" "$url" "$work/seed" "$limit" > "$work/run.log" || { cat "$work/run.log" >&2; exit 1; }
[ -f "$work/seed/$slug/.ondrel_state" ] || { echo "delta bench: the old version was not confirmed" >&2; exit 1; }
seed_old="$work/seed/$slug/data/world.pak"
installed="$work/install/$slug/data/world.pak"

cases=(one-block insert delete move truncate grow)
[ "$every_block" = 0 ] || cases+=(every-block)
rows=()
bytes_met=0 time_met=0 one_block_gain=-
for name in "${cases[@]}"; do
  new="$work/game/data/world.pak"
  make_version "$name" "$work/old.pak" "$work/new.pak"
  mv "$work/new.pak" "$new"
  publish_game
  rm -f "$work/zsync"/*
  ln "$new" "$work/zsync/world.pak"
  zsyncmake -b "$block" -u world.pak -o "$work/zsync/world.pak.zsync" "$work/zsync/world.pak" 2> "$work/run.log" ||
    { cat "$work/run.log" >&2; exit 1; }

  rm -rf "$work/install"; cp -a "$work/seed" "$work/install"
  timed "$name-ours" "$bench" "$url" "$work/install" "$limit"; ours_s=$took ours_b=$sent ours_n=$requests
  same_or_fail "$installed" "$new" "ours ($name)"

  rm -rf "$work/out"; mkdir "$work/out"
  timed "$name-zsync" env -C "$work/out" zsync -q -i "$seed_old" -o world.pak "$url/zsync/world.pak.zsync"
  zsync_s=$took zsync_b=$sent zsync_n=$requests
  same_or_fail "$work/out/world.pak" "$new" "zsync ($name)"

  rm -rf "$work/install"
  timed "$name-whole" "$bench" "$url" "$work/install" "$limit"; whole_s=$took whole_b=$sent
  same_or_fail "$installed" "$new" "whole ($name)"
  timed "$name-curl" curl -sS -o "$work/out/curl.pak" "$url/api/download/data/world.pak"; curl_s=$took
  same_or_fail "$work/out/curl.pak" "$new" "curl ($name)"
  rm -rf "$work/out" "$work/install"

  row=$(printf '%-12s %12s %12s %12s %8s %8s %8s %8s %9s %9s %9s' "$name" "$ours_b" "$zsync_b" "$whole_b" \
    "$ours_s" "$zsync_s" "$whole_s" "$curl_s" "$(ratio "$ours_b" "$zsync_b")" "$(ratio "$ours_s" "$zsync_s")" \
    "$(ratio "$whole_s" "$ours_s")")
  rows+=("$row")
  [ "$ours_b" -gt "$zsync_b" ] || bytes_met=$((bytes_met + 1))
  awk -v a="$ours_s" -v b="$zsync_s" 'BEGIN { exit !(a <= b) }' && time_met=$((time_met + 1))
  [ "$name" != one-block ] || one_block_gain=$(ratio "$whole_s" "$ours_s")
  echo "$name: ours $ours_b B in $ours_n requests, $ours_s s; zsync $zsync_b B in $zsync_n requests, $zsync_s s;" \
       "whole $whole_s s, curl $curl_s s"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
printf '%-12s %12s %12s %12s %8s %8s %8s %8s %9s %9s %9s\n' case "ours B" "zsync B" "whole B" "ours s" \
  "zsync s" "whole s" "curl s" "B o/z" "s o/z" "s w/o"
printf '%s\n' "${rows[@]}"
echo "B: bytes nginx sent; whole: ours on an empty game folder; curl: curl -o of the new file;"
echo "o/z: ours / zsync; w/o: whole / ours."
echo "goal bytes <= zsync's: met in $bytes_met of ${#cases[@]} cases"
echo "goal time <= zsync's: met in $time_met of ${#cases[@]} cases"
echo "goal one-block >= 20 x faster than the whole file: $one_block_gain x"
