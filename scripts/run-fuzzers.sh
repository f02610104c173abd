#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each one for
# a short fixed time. The committed seeds in tests/fuzz/corpus/<name>/ are
# read, never written; inputs found during a run that add coverage go into
# the working corpus build/fuzz/corpus/<name>/, which later runs start from.
# To keep some of them, merge them into the seeds and commit those:
#   build/fuzz/tests/fuzz/NAME -merge=1 tests/fuzz/corpus/NAME build/fuzz/corpus/NAME
# A crash stops the script with the fuzzer's report and the input that
# caused it (crash-*, leak-*, timeout-* in build/fuzz/artifacts/).
#
#   FUZZ_SECONDS=20  time per fuzzer
#   FUZZ_SEED=1      libFuzzer's seed; the test command keeps it fixed so a
#                    run explores the same inputs each time (0: a new seed)
#   JOBS=2           build jobs
#   scripts/run-fuzzers.sh [fuzzer...]   (default: all of FUZZERS below)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-20}
FUZZ_SEED=${FUZZ_SEED:-1}
JOBS=${JOBS:-2}
FUZZERS=(FuzzReadBmp FuzzJpegLoad FuzzReceivePath)
if [ $# -gt 0 ]; then FUZZERS=("$@"); fi

# Tests stay configured (the fuzzers live in the test tree) but only the
# fuzzers and the libraries they link are built.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKMV210_FUZZ=ON -DKMV210_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$JOBS" --target "${FUZZERS[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
for name in "${FUZZERS[@]}"; do
  seeds=tests/fuzz/corpus/$name
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  echo "== $name: ${FUZZ_SECONDS}s on $seeds and $corpus"
  # libFuzzer writes what it finds into the first folder only.
  "build/fuzz/tests/fuzz/$name" -max_total_time="$FUZZ_SECONDS" -seed="$FUZZ_SEED" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds"
done
echo "== fuzzers finished without a fault"
