#!/usr/bin/env bash
# Fuzzes the JSON reader and the manifest check, then the release statement
# reader, with libFuzzer (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# for a bounded time each.
# Usage: tools/fuzz.sh [seconds]   (default 60, per target). Fails on any finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DONDREL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target manifest_fuzzer release_fuzzer

# New inputs go to a scratch corpus, the committed seeds stay as they are;
# a crashing input is kept in build-fuzz/.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== fuzzing the manifest check for ${seconds} s"
build-fuzz/tests/net/manifest_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="build-fuzz/" -print_final_stats=1 "$work" tests/net/fuzz_corpus
echo "== fuzzing the release statement reader for ${seconds} s"
mkdir -p "$work/release"
build-fuzz/tests/net/release_fuzzer -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="build-fuzz/" -print_final_stats=1 "$work/release" tests/net/fuzz_corpus_release
