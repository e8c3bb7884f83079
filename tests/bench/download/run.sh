#!/usr/bin/env bash
# Download speed against curl and openssl, side by side, from nginx on
# 127.0.0.1 (run as root: nginx runs in the foreground from a throw-away
# config and is stopped at the end).
#
#   tests/bench/download/run.sh [SIZE_MIB] [FILES] [ROUNDS]
#
# 1. One file of SIZE_MIB (default 2048): downloadFile (transfer plus digest
#    check) against `curl -o` alone, `openssl dgst -sha256` alone on the
#    received file, and `curl -o` followed by `sha256sum`. Goal: ours at most
#    1.15 x max(curl, openssl). Resident memory of the downloading process for
#    a file of 1/8 the size and the full size shows whether it stays flat.
# 2. A game of FILES (default 20000) files of 4 KiB: one download run (eight
#    files in flight) against `curl --parallel --parallel-max 8` given every
#    URL. Goal: at most 1.0 x. One curl fetching them one after another is
#    shown beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
size_mib=${1:-2048}
files=${2:-20000}
rounds=${3:-3}
build="$root/build-bench-download"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_TESTS=OFF >/dev/null
ninja -C "$build" bench_download >/dev/null
bench="$build/tests/bench/download/bench_download"

. "$root/tests/bench/bench_nginx.sh"
bench_work ondrel-download-bench
mkdir -p "$work/www" "$work/out"

port=$((20000 + RANDOM % 20000))
{ bench_nginx_head 256; cat <<EOF
http {
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
$(bench_nginx_temp_paths)
  server {
    listen 127.0.0.1:$port;
    location /api/download/ { alias $work/www/; }
  }
}
EOF
} > "$work/nginx.conf"
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
url="http://127.0.0.1:$port"
for _ in $(seq 100); do curl -s -o /dev/null "$url/" && break; sleep 0.05; done

now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
min_of() { tr ' ' '\n' | sort -g | head -1; }

echo "== one file of $size_mib MiB, $rounds rounds (best of each)"
head -c $((size_mib * 1048576)) /dev/urandom > "$work/www/big.bin"
head -c $((size_mib * 131072)) /dev/urandom > "$work/www/eighth.bin"
big_sha=$(openssl dgst -sha256 -r "$work/www/big.bin" | cut -d' ' -f1)
eighth_sha=$(openssl dgst -sha256 -r "$work/www/eighth.bin" | cut -d' ' -f1)
ours=(); curl_t=(); openssl_t=(); curl_sum=()
for r in $(seq "$rounds"); do
  rm -rf "$work/out"/*; sync
  line=$("$bench" file "$url" "$work/out" big.bin $((size_mib * 1048576)) "$big_sha")
  ours+=("$(echo "$line" | sed 's/.*seconds=\([0-9.]*\).*/\1/')")
  rss_big=$(echo "$line" | sed 's/.*maxrss_kb=\([0-9]*\).*/\1/')
  rm -f "$work/out/big.bin"; sync
  t0=$(now); curl -s -o "$work/out/curl.bin" "$url/api/download/big.bin"; t1=$(now)
  curl_t+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  t0=$(now); openssl dgst -sha256 "$work/out/curl.bin" >/dev/null; t1=$(now)
  openssl_t+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  rm -f "$work/out/curl.bin"; sync
  t0=$(now); curl -s -o "$work/out/curl.bin" "$url/api/download/big.bin"; sha256sum "$work/out/curl.bin" >/dev/null; t1=$(now)
  curl_sum+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  echo "round $r: ours ${ours[-1]} s, curl ${curl_t[-1]} s, openssl ${openssl_t[-1]} s, curl+sha256sum ${curl_sum[-1]} s"
done
rm -rf "$work/out"/*
line=$("$bench" file "$url" "$work/out" eighth.bin $((size_mib * 131072)) "$eighth_sha")
rss_eighth=$(echo "$line" | sed 's/.*maxrss_kb=\([0-9]*\).*/\1/')
rm -rf "$work/out"/* "$work/www/eighth.bin"

o=$(echo "${ours[@]}" | min_of); c=$(echo "${curl_t[@]}" | min_of)
s=$(echo "${openssl_t[@]}" | min_of); cs=$(echo "${curl_sum[@]}" | min_of)
limit=$(awk -v a="$c" -v b="$s" 'BEGIN { print (a > b ? a : b) }')
echo "downloadFile (transfer + digest): $o s"
echo "curl -o:                          $c s"
echo "openssl dgst -sha256:             $s s"
echo "curl -o; sha256sum:               $cs s"
echo "ratio ours / max(curl, openssl):  $(ratio "$o" "$limit")   (goal <= 1.15)"
echo "ratio ours / (curl; sha256sum):   $(ratio "$o" "$cs")"
echo "max RSS of the downloading process: $rss_eighth KiB for $((size_mib / 8)) MiB, $rss_big KiB for $size_mib MiB"
rm -f "$work/www/big.bin"

echo "== a game of $files files of 4 KiB, $rounds rounds (best of each)"
"$bench" game "$work/www" "$files" 4096 "$url" "$work/out/curl" "$work/manifest.txt" "$work/curl.cfg"
timed_curl() {  # curl options: seconds of one curl over every URL of the game
  local t0 t1
  rm -rf "$work/out"/*; sync
  t0=$(now); curl -s --no-progress-meter --create-dirs "$@" --config "$work/curl.cfg"; t1=$(now)
  diff -rq "$work/www/g" "$work/out/curl/g" >/dev/null || echo "curl $*: NOT byte-exact" >&2
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}
ours=(); parallel_t=(); curl_t=()
for r in $(seq "$rounds"); do
  rm -rf "$work/out"/*; sync
  line=$("$bench" run "$url" "$work/out/install" "$work/manifest.txt")
  ours+=("$(echo "$line" | sed 's/.*seconds=\([0-9.]*\).*/\1/')")
  parallel_t+=("$(timed_curl --parallel --parallel-max 8)")
  curl_t+=("$(timed_curl)")
  echo "round $r: ours ${ours[-1]} s, curl --parallel-max 8 ${parallel_t[-1]} s, curl one at a time ${curl_t[-1]} s"
done
o=$(echo "${ours[@]}" | min_of); p=$(echo "${parallel_t[@]}" | min_of); c=$(echo "${curl_t[@]}" | min_of)
echo "download run (8 in flight):        $o s"
echo "curl --parallel --parallel-max 8:  $p s"
echo "curl, one at a time:               $c s"
echo "ratio ours / curl --parallel:      $(ratio "$o" "$p")   (goal <= 1.0)"
echo "ratio ours / curl one at a time:   $(ratio "$o" "$c")"
