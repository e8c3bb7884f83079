#!/usr/bin/env bash
# Fuzzes every reader of outside bytes with libFuzzer (clang,
# AddressSanitizer + UndefinedBehaviorSanitizer) for a bounded time, one
# target after the other, each from its own seed corpus.
#
#   tools/fuzz.sh [seconds] [target...]
#
# seconds: the total, shared equally by the targets run (default 60);
# targets: names from the table below (default all). Fails on any finding.
# The final statistics of each run (stat::number_of_executed_units ...) are
# printed as libFuzzer gives them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true

# target, its seed corpus, the longest input worth trying. A new reader of
# outside bytes gets a line here and an ondrel_fuzzer() in its tests' folder.
targets=(
  "manifest_fuzzer tests/net/fuzz_corpus 65536"
  "release_fuzzer tests/net/fuzz_corpus_release 8192"
  "key_list_fuzzer tests/net/fuzz_corpus_key_list 16384"
  "block_index_fuzzer tests/storage/fuzz_corpus/block_index 8192"
  "settings_fuzzer tests/storage/fuzz_corpus/settings 4096"
  "digest_cache_fuzzer tests/storage/fuzz_corpus/digest_cache 4096"
  "kept_plans_fuzzer tests/core/update/fuzz_corpus/kept_plans 4096"
)
chosen=()
for line in "${targets[@]}"; do
  name=${line%% *}
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then chosen+=("$line"); fi
done
[ ${#chosen[@]} -gt 0 ] || { echo "no such fuzz target: $*" >&2; exit 2; }
each=$(( seconds / ${#chosen[@]} ))
[ "$each" -ge 1 ] || each=1

names=()
for line in "${chosen[@]}"; do names+=("${line%% *}"); done
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DONDREL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "${names[@]}"

# New inputs go to a scratch corpus, the committed seeds stay as they are;
# a crashing input is kept in build-fuzz/.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for line in "${chosen[@]}"; do
  read -r name corpus longest <<<"$line"
  binary=$(find build-fuzz/tests -type f -name "$name" | head -n 1)
  mkdir -p "$work/$name"
  echo "== fuzzing $name for ${each} s"
  "$binary" -max_total_time="$each" -max_len="$longest" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/$name-" -print_final_stats=1 "$work/$name" "$corpus"
done
