#!/usr/bin/env bash
# Installs what is missing, builds every variant and runs every test:
#   build/asan  the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   build/tsan  the Qt-free suite under ThreadSanitizer
#   build/release  the programs and benchmarks as users get them, packaged and
#                  the package checked (contents, lintian, an installed run)
#   build/fuzz  the libFuzzer targets (clang), each run for a short fixed time
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test

JOBS=${JOBS:-2}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

run_ctest() { # dir [ctest args...]
  # A real X server for the tests that need one (screenshots); the rest use
  # the offscreen platform.
  local dir=$1; shift
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "$@"
  else
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "$@"
  fi
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DKMV210_SANITIZE=address -DKMV210_BUILD_BENCH=OFF
cmake --build build/asan -j "$JOBS"
run_ctest build/asan

echo "== ThreadSanitizer: Qt-free suite"
configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DKMV210_SANITIZE=thread -DKMV210_WITH_QT=OFF -DKMV210_BUILD_BENCH=OFF
cmake --build build/tsan -j "$JOBS"
run_ctest build/tsan

echo "== Release build: programs, benchmarks, the suite without assertions (NDEBUG), the Debian package"
configure build/release -DCMAKE_BUILD_TYPE=Release -DKMV210_BUILD_TESTS=ON -DKMV210_BUILD_BENCH=ON
cmake --build build/release -j "$JOBS"
run_ctest build/release -LE soak
./scripts/check-package.sh build/release

echo "== Fuzzers"
FUZZ_SECONDS=${FUZZ_SECONDS:-20} ./scripts/run-fuzzers.sh

echo "== all test variants passed"
