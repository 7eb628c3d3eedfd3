#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang into build-fuzz/, then runs each over its
# seed corpus and fuzzes it for a bounded time under AddressSanitizer and
# UndefinedBehaviorSanitizer. A finding stops the script and is left as crash-* (or
# timeout-*, oom-*) in build-fuzz/findings/<harness>/.
#
#   scripts/fuzz.sh                    every harness, RUNS runs or SECONDS seconds each
#   scripts/fuzz.sh --time 600 form    one harness (or several) for ten minutes, no run limit
#   scripts/fuzz.sh --build-only       the harnesses and their seeds, nothing run
#
# Environment: RUNS (default 4000), SECONDS_EACH (default 20), JOBS (parallel harnesses, default
# the processor count: the time limit is wall time, so more harnesses than processors only
# share them and each makes fewer runs).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-4000}
seconds=${SECONDS_EACH:-20}
jobs=${JOBS:-$(nproc)}
build_only=no
if [ "${1:-}" = "--build-only" ]; then
  build_only=yes
  shift
elif [ "${1:-}" = "--time" ]; then
  seconds=$2
  runs=-1
  shift 2
fi

scripts/install-deps.sh
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONABIRD_FUZZ=ON >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target fuzzers
[ "$build_only" = no ] || exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do harnesses+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi

fuzz_one() {
  local name=$1
  local exe=$build/fuzz/fuzz_$name corpus=$build/fuzz/corpus/$name
  local findings=$build/findings/$name work=$build/findings/$name/corpus
  rm -rf "$findings"
  mkdir -p "$work" "$findings/tmp"
  # The harnesses' scratch prefixes, gone when the harness is done; no harness may
  # reach the user's own prefix.
  export TMPDIR=$findings/tmp WINEPREFIX=$findings/tmp/default-prefix
  # Every seed, the reproducers among them, must pass as it stands.
  "$exe" -runs=0 "$corpus" >"$findings/seeds.log" 2>&1 || { cat "$findings/seeds.log"; return 1; }
  # New inputs go to a scratch corpus; the seeds stay as the build made them.
  "$exe" -runs="$runs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$work" "$corpus" >"$findings/fuzz.log" 2>&1 ||
    { tail -60 "$findings/fuzz.log"; return 1; }
  rm -rf "$findings/tmp"
  echo "fuzz_$name: $(grep -m1 'stat::number_of_executed_units' "$findings/fuzz.log" | awk '{print $2}') runs, no finding"
}

failed=0
running=0
for name in "${harnesses[@]}"; do
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
