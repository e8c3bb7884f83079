#!/usr/bin/env bash
# Start-up time to the first frame (median of several runs), then the idle
# cost of the launcher under a private Xvfb (tests/bench/startup/idle_scenes.sh)
# at interface scale 1 and 2: frames a second and CPU over the idle seconds on
# the ready screen, still and animated (focused), on the download screen
# (focused), behind another window and iconified, and its resident memory
# with and without the OpenGL driver's code, beside xlogo as the reference;
# last, what the accessibility tree adds to a frame while a reader listens.
# Usage: tests/bench/startup/run.sh [runs] [idle seconds]
#   ONDREL_BENCH_LAUNCHER=PATH  measures that launcher (another build, with its
#                               assets folder beside it) with this tree's tools
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
runs=${1:-7} idle=${2:-10}
cmake -S "$root" -B "$root/build" -G Ninja ${ONDREL_CMAKE_ARGS:-} >/dev/null
cmake --build "$root/build" --target ondrel-launcher window_probe test_server layout_probe accessible_tree_cost >/dev/null
launcher=${ONDREL_BENCH_LAUNCHER:-$root/build/ondrel-launcher}
probe="$root/build/tests/bench/startup/window_probe"
for tool in openbox xlogo xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
measure() {
  # A closed loopback port: the launcher settles in its error view at once.
  HOME="$work" ONDREL_SERVER=http://127.0.0.1:9 "$root/tests/support/with-xvfb.sh" \
    "$probe" "$1" "$launcher"
}
echo "launcher: $launcher"
firsts=()
for i in $(seq 1 "$runs"); do
  firsts+=("$(measure 0.5 | awk '/first_frame_ms/{print $2}')")
done
median=$(printf '%s\n' "${firsts[@]}" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
echo "first frame, ms (runs: ${firsts[*]}): median $median"
echo "idle over ${idle} s each (memory: own = without the OpenGL driver's libraries):"
ONDREL_XVFB_SCREEN=2560x1600x24 "$root/tests/support/with-xvfb.sh" "$root/tests/bench/startup/idle_scenes.sh" \
  "$launcher" "$root/build/tests/test_server" "$probe" "$root/build/tests/ui/layout_probe" "$work/scenes" "$idle"
"$root/build/tests/bench/startup/accessible_tree_cost"
