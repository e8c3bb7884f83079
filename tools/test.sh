#!/usr/bin/env bash
# Builds everything and runs every test: the suite, the controller tests once
# more under ThreadSanitizer, and a bounded fuzzing run. Installs what is
# missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== ThreadSanitizer: controller tests"
cmake -S . -B build-tsan -G Ninja -DONDREL_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-tsan -j "$jobs" --target tsan_tests
ctest --test-dir build-tsan -L tsan --output-on-failure --timeout 600

echo "== Fuzzing: JSON reader and manifest check"
tools/fuzz.sh 60
