#!/usr/bin/env bash
# Verification speed against `find` (cached) and `sha256sum` (forced), side by
# side. Usage: tests/bench/verify/run.sh [WORKDIR] [cached|forced|all] [runs]
# WORKDIR (default /tmp/ondrel-verify-bench) keeps the generated games
# (about 2.1 GB) for later runs; remove it when done.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_TESTS=OFF >/dev/null
ninja -C "$build" verify_bench >/dev/null
work=${1:-/tmp/ondrel-verify-bench}
mkdir -p "$work"
# A private HOME: the controller reads its settings from there.
HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  "$build/tests/bench/verify/verify_bench" "$work" "${2:-all}" "${3:-5}"
