#!/usr/bin/env bash
# Start-up time to the first frame (median of several runs), idle frame rate,
# idle CPU use and resident memory of the launcher under a private Xvfb.
# Usage: tools/bench/startup/run.sh [runs] [idle seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
runs=${1:-7} idle=${2:-10}
cmake -S "$root" -B "$root/build" -G Ninja ${ONDREL_CMAKE_ARGS:-} >/dev/null
cmake --build "$root/build" --target ondrel-launcher window_probe >/dev/null
probe="$root/build/tools/bench/startup/window_probe"
home=$(mktemp -d); trap 'rm -rf "$home"' EXIT
measure() {
  # A closed loopback port: the launcher settles in its error view at once.
  HOME="$home" ONDREL_SERVER=http://127.0.0.1:9 "$root/tests/support/with-xvfb.sh" \
    "$probe" "$1" "$root/build/ondrel-launcher"
}
firsts=()
for i in $(seq 1 "$runs"); do
  firsts+=("$(measure 0.5 | awk '/first_frame_ms/{print $2}')")
done
median=$(printf '%s\n' "${firsts[@]}" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
echo "first frame, ms (runs: ${firsts[*]}): median $median"
echo "idle over ${idle} s:"
measure "$idle" | grep -v first_frame_ms
