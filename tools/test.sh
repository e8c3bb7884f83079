#!/usr/bin/env bash
# Builds everything and runs every test: the suite, the threaded tests once
# more under ThreadSanitizer, and a bounded fuzzing run. Installs what is
# missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh

jobs=$(nproc)
# How many tests a ctest run passed, from its summary line.
passed() { sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1; }

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 | tee build/ctest.log

echo "== ThreadSanitizer: threaded tests"
cmake -S . -B build-tsan -G Ninja -DONDREL_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-tsan -j "$jobs" --target tsan_tests
ctest --test-dir build-tsan -L tsan --output-on-failure --timeout 600 | tee build-tsan/ctest.log

echo "== Fuzzing: every reader of outside bytes"
tools/fuzz.sh 60

# Reached only when everything above succeeded.
echo "tests: $(( $(passed build/ctest.log) + $(passed build-tsan/ctest.log) )) passed, 0 failed"
