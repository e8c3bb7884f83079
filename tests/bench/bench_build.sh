# Sourced by the benchmark scripts to build the programs they run. The
# benchmarks' programs live under tests/bench, so the build is configured
# with the tests (ONDREL_TESTS=ON), and only the named targets (with what
# they link) are compiled.
#
#   bench_build BUILD_DIR BUILD_TYPE TARGET...
bench_build() {
  local build=$1 type=$2
  shift 2
  local source
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DONDREL_TESTS=ON >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}
