#!/usr/bin/env bash
# What the server configuration costs an install, side by side in one run
# (root: nginx from deploy/nginx.conf through tools/demo/nginx-serve.sh, on
# 127.0.0.1, stopped at the end).
#
#   tests/bench/net/server_limits.sh [limits|delay|h2|all] [FILES] [ROUNDS]
#
# limits: FILES (default 2000) files of 4 KiB through deploy/nginx.conf
#   rendered with its defaults against the same configuration with every
#   limit off, each fetcher on both; best (and median) of ROUNDS (default 5).
#   Goal: at most 1.2 x. LIMITED_OPTIONS adds render options to the limited instance, e.g.
#   LIMITED_OPTIONS="--download-rate 50r/s --download-burst 500" (the earlier
#   defaults).
# delay: the same files through tests/bench/net/delay_proxy.py holding every
#   chunk 25 ms each way (DELAY_MS), limits off, one round: the launcher's
#   download run (its window grows to 16 connections) against `curl --parallel
#   --parallel-max 16` (goal: at most 1.1 x) and against one curl fetching the
#   files one at a time, as a launcher fetching one file after another would
#   (goal: at least 10 x faster). DELAY_FETCHERS="launcher curl_parallel16"
#   leaves the slow one out.
# h2: the same files through the same proxy over TLS and HTTP/2, from
#   deploy/nginx.conf rendered with its defaults and a throw-away certificate:
#   the launcher (up to 64 streams on one connection; it trusts the
#   certificate in a private mount namespace, as it verifies TLS as the system
#   does) against `curl --parallel` at its default of 50 streams (goal: at
#   most 0.9 x), with no 429 for either.
#
# The launcher fetches with bench_download's `run` mode (a whole download run,
# digest checks and digest cache included) over a manifest of the published
# files.
#
# Every fetch is checked byte for byte against the published files; the 429
# answers nginx gave during it are counted from its access log. A fetcher is a
# function fetch_NAME BASE_URL OUT_DIR reading the paths from $paths (one per
# line); list it in limits_fetchers or delay_fetchers to run it. It runs in a
# child shell (bounded to 10 minutes) that sees every function of this script.
# PUBLISH=path/to/ondrel-publish and BENCH=path/to/bench_download skip building them.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
mode=${1:-all}
files=${2:-2000}
rounds=${3:-5}
delay_ms=${DELAY_MS:-25}
case "$mode" in limits|delay|h2|all) ;; *) echo "usage: $0 [limits|delay|h2|all] [FILES] [ROUNDS]" >&2; exit 2 ;; esac
[ "$(id -u)" -eq 0 ] || { echo "server_limits: run as root (nginx)" >&2; exit 1; }
for tool in nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "server_limits: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
if [ -z "${PUBLISH:-}" ] || [ -z "${BENCH:-}" ]; then
  build="$root/build-bench-net"
  . "$root/tests/bench/bench_build.sh"
  bench_build "$build" Release ondrel-publish bench_download
  PUBLISH=${PUBLISH:-"$build/tools/publish/ondrel-publish"}
  BENCH=${BENCH:-"$build/tests/bench/download/bench_download"}
fi
export BENCH

work=$(mktemp -d /tmp/ondrel-net-bench.XXXXXX)
proxy_pids=()
cleanup() {
  for pid in "${proxy_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  for state in "$work"/nginx-*; do [ -d "$state" ] && "$root/tools/demo/nginx-serve.sh" stop "$state"; done
  rm -rf "$work"
}
trap cleanup EXIT

# -- The fetchers. Each gets the server's base URL and an output folder.
curl_config() {  # base out: one url/output pair per file
  awk -v base="$1" -v out="$2" '{ printf "url = \"%s/api/download/%s\"\noutput = \"%s/%s\"\n", base, $0, out, $0 }' "$paths"
}
# curl retries a 429 as the launcher does: after 8 s, bounded in time.
curl_all() {  # base out [curl options]
  curl -s --no-progress-meter --create-dirs --retry 100 --retry-delay 8 --retry-max-time 120 "${@:3}" \
    --config <(curl_config "$1" "$2")
}
fetch_curl_parallel8() { curl_all "$1" "$2" --parallel --parallel-max 8; }
fetch_curl_parallel16() { curl_all "$1" "$2" --parallel --parallel-max 16; }
fetch_curl_sequential() { curl_all "$1" "$2"; }
fetch_curl_h2() { curl_all "$1" "$2" --http2 --cacert "$tls_cert" --parallel; }
# The launcher installs into a folder named for the game; that folder, without
# the digest cache, becomes the output.
fetch_launcher() {
  "$BENCH" run "$1" "$2.install" "$launcher_manifest" >/dev/null
  rm -f "$2.install/net-bench/.ondrel_state"
  rmdir "$2" && mv "$2.install/net-bench" "$2" && rm -rf "$2.install"
}
# The launcher over TLS, trusting the throw-away certificate alone.
fetch_launcher_h2() {
  unshare -m bash -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && fetch_launcher "$@"' \
    "$tls_cert" "$1" "$2"
}
limits_fetchers=(curl_parallel8 launcher)
read -ra delay_fetchers <<< "${DELAY_FETCHERS:-launcher curl_parallel16 curl_sequential}"
h2_fetchers=(launcher_h2 curl_h2)

# -- The game and the servers.
mkdir -p "$work/game/data"
printf '#!/bin/sh\n' > "$work/game/start.sh"
head -c $((files * 4096)) /dev/urandom | (cd "$work/game/data" && split -b 4096 -a 5 -d - f)
"$PUBLISH" --quiet "$work/game" "$work/published" --slug net-bench --launch start.sh >/dev/null
published="$work/published/current/files"
export paths="$work/paths.txt"
(cd "$published" && find . -type f -printf '%P\n' | sort) > "$paths"
# The launcher's manifest: slug, then size, digest and path per file.
export launcher_manifest="$work/launcher-manifest.txt"
(
  echo net-bench
  cd "$published"
  paste <(xargs -d '\n' stat -c %s < "$paths") <(xargs -d '\n' sha256sum < "$paths" | cut -c1-64) "$paths"
) > "$launcher_manifest"
serve() {  # name, render options → port
  "$root/tools/demo/nginx-serve.sh" start "$work/nginx-$1" "$work/published" --plain "${@:2}"
}
# shellcheck disable=SC2086  # LIMITED_OPTIONS is a list of options
limited_port=$(serve limited ${LIMITED_OPTIONS:-})
open_port=$(serve open --manifest-rate off --download-connections off --limit-rate 0)
export tls_cert="$work/tls.crt"
if [ "$mode" = h2 ] || [ "$mode" = all ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/tls.key" -out "$tls_cert" 2>/dev/null
  tls_port=$("$root/tools/demo/nginx-serve.sh" start "$work/nginx-tls" "$work/published" \
    --cert "$tls_cert" --key "$work/tls.key")
fi
# A proxy delaying every chunk $delay_ms ms each way in front of PORT; its
# port goes to $work/proxy.port.
start_proxy() {  # port
  rm -f "$work/proxy.port"
  python3 "$root/tests/bench/net/delay_proxy.py" --target "127.0.0.1:$1" --delay-ms "$delay_ms" \
    --seconds 1800 > "$work/proxy.port" &
  proxy_pids+=($!)
  for _ in $(seq 100); do [ -s "$work/proxy.port" ] && break; sleep 0.05; done
}

now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
min_of() { tr ' ' '\n' | sort -g | head -1; }
median_of() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
refusals() { grep -c '" 429 ' "$work/nginx-$1/logs/access.log" || true; }
# Runs one fetch (bounded to 10 minutes), prints its seconds; says on stderr
# when the result is not byte-exact.
timed_fetch() {  # fetcher base_url server_name
  local out="$work/out" before t0 t1 functions
  mapfile -t functions < <(compgen -A function)
  export -f "${functions[@]}"
  rm -rf "$out"; mkdir -p "$out"
  before=$(refusals "$3")
  t0=$(now)
  # shellcheck disable=SC2016  # expanded by the child shell
  timeout 600 bash -c 'fetch_"$0" "$@"' "$1" "$2" "$out" 2> "$work/fetch.log" || { echo "  $1: exit status $?" >&2; tail -5 "$work/fetch.log" >&2; }
  t1=$(now)
  diff -rq "$published" "$out" >/dev/null || echo "  $1 from $3: NOT byte-exact" >&2
  echo "  $1 from $3: $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }') s," \
       "$(($(refusals "$3") - before)) answers 429" >&2
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

if [ "$mode" = limits ] || [ "$mode" = all ]; then
  echo "== $files files of 4 KiB: deploy/nginx.conf defaults${LIMITED_OPTIONS:+ plus $LIMITED_OPTIONS} against every limit off, best of $rounds"
  for fetcher in "${limits_fetchers[@]}"; do
    limited=() open=()
    for _ in $(seq "$rounds"); do
      limited+=("$(timed_fetch "$fetcher" "http://127.0.0.1:$limited_port" limited)")
      open+=("$(timed_fetch "$fetcher" "http://127.0.0.1:$open_port" open)")
    done
    l=$(echo "${limited[@]}" | min_of); o=$(echo "${open[@]}" | min_of)
    lm=$(echo "${limited[@]}" | median_of); om=$(echo "${open[@]}" | median_of)
    echo "$fetcher: defaults $l s, limits off $o s, ratio $(ratio "$l" "$o")   (goal <= 1.2)" \
         "(medians $lm s, $om s, ratio $(ratio "$lm" "$om"))"
  done
fi

# Fetches through a delaying proxy in front of PORT with each fetcher, prints
# each one's seconds, then the first one's ratio to each of the others.
declare -A took
through_proxy() {  # scheme port server_name fetcher...
  local proxy_port fetcher
  start_proxy "$2"
  proxy_port=$(cat "$work/proxy.port")
  for fetcher in "${@:4}"; do
    took[$fetcher]=$(timed_fetch "$fetcher" "$1://127.0.0.1:$proxy_port" "$3")
    echo "$fetcher: ${took[$fetcher]} s"
  done
  for fetcher in "${@:5}"; do
    echo "ratio $4 / $fetcher: $(ratio "${took[$4]}" "${took[$fetcher]}")"
  done
}

if [ "$mode" = delay ] || [ "$mode" = all ]; then
  echo "== $files files of 4 KiB through a proxy delaying every chunk $delay_ms ms each way (limits off)"
  through_proxy http "$open_port" open "${delay_fetchers[@]}"
  echo "goals: launcher / curl_parallel16 <= 1.1; curl_sequential / launcher >= 10"
  [ -z "${took[curl_sequential]:-}" ] ||
    echo "(launcher $(ratio "${took[curl_sequential]}" "${took[launcher]}") x faster than one at a time)"
fi

if [ "$mode" = h2 ] || [ "$mode" = all ]; then
  echo "== $files files of 4 KiB over TLS and HTTP/2 from the defaults, through a proxy delaying every chunk $delay_ms ms each way"
  through_proxy https "$tls_port" tls "${h2_fetchers[@]}"
  echo "goal: launcher_h2 / curl_h2 <= 0.9, no 429 for either"
fi
