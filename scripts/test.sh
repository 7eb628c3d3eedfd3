#!/usr/bin/env bash
# Builds everything and runs every test. --sanitize builds with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ instead of build/. --build-only stops
# after the build (CI builds the next pass while this one's tests run).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
flags=(-DSONABIRD_SANITIZE=OFF)
run_tests=yes
for arg in "$@"; do
  case $arg in
    --sanitize) build=build-sanitize; flags=(-DSONABIRD_SANITIZE=ON -DSONABIRD_BENCH=OFF) ;;
    --build-only) run_tests=no ;;
    *) echo "usage: $0 [--sanitize] [--build-only]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
# CMAKE_BUILD_PARALLEL_LEVEL, when set, limits the build and the tests to that many jobs.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --build "$build" -j "$jobs"
[ "$run_tests" = yes ] || exit 0
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600
