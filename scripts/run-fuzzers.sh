#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each one for
# a short fixed time. The committed seeds in tests/fuzz/corpus/<name>/ are
# read, never written; inputs found during a run that add coverage go into
# the working corpus build/fuzz/corpus/<name>/, which later runs start from.
# To keep some of them, merge them into the seeds and commit those:
#   build/fuzz/tests/fuzz/NAME -merge=1 tests/fuzz/corpus/NAME build/fuzz/corpus/NAME
# A fault fails the script (once the fuzzers under way have ended) with the
# fuzzer's report and the input that caused it (crash-*, leak-*, timeout-*
# in build/fuzz/artifacts/); each fuzzer's whole output is in
# build/fuzz/logs/NAME.log.
#
#   FUZZ_SECONDS=20  time per fuzzer
#   FUZZ_SEED=1      libFuzzer's seed; the test command keeps it fixed so a
#                    run explores the same inputs each time (0: a new seed)
#   JOBS=2           build jobs, and fuzzers run at once
#   FUZZ_STEP=all    build: only build them; run: only run them (built
#                    before); all: both
#   scripts/run-fuzzers.sh [fuzzer...]   (default: all of FUZZERS below)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-20}
FUZZ_SEED=${FUZZ_SEED:-1}
JOBS=${JOBS:-2}
FUZZ_STEP=${FUZZ_STEP:-all}
case "$FUZZ_STEP" in
  all | build | run) ;;
  *) echo "run-fuzzers.sh: FUZZ_STEP must be all, build or run" >&2; exit 2 ;;
esac
FUZZERS=(FuzzReadBmp FuzzJpegLoad FuzzReceivePath)
if [ $# -gt 0 ]; then FUZZERS=("$@"); fi

# Tests stay configured (the fuzzers live in the test tree) but only the
# fuzzers and the libraries they link are built.
# KMV210_UNITY (ON or OFF) is handed on.
if [ "$FUZZ_STEP" != run ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKMV210_FUZZ=ON -DKMV210_BUILD_BENCH=OFF ${KMV210_UNITY:+-DKMV210_UNITY=$KMV210_UNITY} >/dev/null
  cmake --build build/fuzz -j "$JOBS" --target "${FUZZERS[@]}"
  [ "$FUZZ_STEP" = all ] || exit 0
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
artifacts=build/fuzz/artifacts
logs=build/fuzz/logs
mkdir -p "$artifacts" "$logs"

# fuzz name: one fuzzer for FUZZ_SECONDS; its output goes to its log.
fuzz() {
  local name=$1 seeds=tests/fuzz/corpus/$1 corpus=build/fuzz/corpus/$1
  mkdir -p "$corpus"
  # libFuzzer writes what it finds into the first folder only.
  "build/fuzz/tests/fuzz/$name" -max_total_time="$FUZZ_SECONDS" -seed="$FUZZ_SEED" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$logs/$name.log" 2>&1
}

# Each fuzzer is one process on one core: JOBS of them run side by side.
# A fuzzer's log is shown when it ends, whole when it failed.
failed=()
running=()
finish_one() {
  local name=${running[0]} pid=${pids[0]}
  running=("${running[@]:1}")
  pids=("${pids[@]:1}")
  if wait "$pid"; then
    echo "== $name: ${FUZZ_SECONDS}s, no fault: $(grep -h 'stat::number_of_executed_units' "$logs/$name.log" | tr -s ' ')"
  else
    echo "== $name: FAULT" >&2
    cat "$logs/$name.log" >&2
    failed+=("$name")
  fi
}
pids=()
for name in "${FUZZERS[@]}"; do
  [ ${#running[@]} -lt "$JOBS" ] || finish_one
  echo "== $name: ${FUZZ_SECONDS}s on tests/fuzz/corpus/$name and build/fuzz/corpus/$name"
  fuzz "$name" &
  running+=("$name")
  pids+=($!)
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== fuzzers with a fault: ${failed[*]} (inputs in $artifacts/)" >&2
  exit 1
fi
echo "== fuzzers finished without a fault"
