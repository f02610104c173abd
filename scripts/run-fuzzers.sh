#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each one for
# a short fixed time on its corpus in tests/fuzz/corpus/<name>/. Inputs found
# during the run that add coverage are merged into that corpus; commit the
# ones worth keeping. A crash stops the script with the fuzzer's report and
# the input that caused it (crash-*, leak-*, timeout-* in the current folder).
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
for name in "${FUZZERS[@]}"; do
  corpus=tests/fuzz/corpus/$name
  found=$(mktemp -d)
  mkdir -p "$corpus"
  echo "== $name: ${FUZZ_SECONDS}s on $corpus"
  "build/fuzz/tests/fuzz/$name" -max_total_time="$FUZZ_SECONDS" -seed="$FUZZ_SEED" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 "$found" "$corpus"
  # Keep only what adds coverage to the committed corpus.
  "build/fuzz/tests/fuzz/$name" -merge=1 "$corpus" "$found" 2>&1 | grep -E "MERGE-OUTER: [0-9]+ new files" || true
  rm -rf "$found"
done
echo "== fuzzers finished without a fault"
