#!/usr/bin/env bash
# Installs what is missing, builds every variant and runs every test:
#   build/asan     the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   build/tsan     the Qt-free suite under ThreadSanitizer
#   build/release  the programs and benchmarks as users get them, with warnings
#                  as errors; the suite without assertions (NDEBUG); packaged
#                  and the package checked (contents, lintian, an installed run)
#   build/tsa      the programs built with clang and -Werror=thread-safety: the
#                  lock contracts the headers annotate
#   build/fuzz     the libFuzzer targets (clang), each run for a short fixed time
# Each library and test binary is compiled as one source (KMV210_UNITY), and
# with ccache when it is installed.
# At the end it prints each stage's time, and fails if the run changed the
# work tree (git status) or anything in $HOME: tests keep to temporary
# folders and the homes ctest gives them under build/*/test-home.
#
#   JOBS=2        build jobs (and fuzzers run at once)
#   TEST_JOBS     tests run at once (default twice JOBS: most cases wait on
#                 a serial line paced like a real one rather than compute;
#                 the longest cases start first)
#   OVERLAP=1     after the ASan build, the other builds run one after
#                 another at the lowest priority beside the suites (which
#                 mostly wait on serial lines paced like real ones); a
#                 build's output goes to build/logs/NAME.log and is shown
#                 when the suite that needs it begins. Faster, but the
#                 suites then share the machine with a build, even at the
#                 lowest priority, and a timing-sensitive case has failed
#                 that way
#   CCACHE=0      compile without ccache even when it is installed
#   KEEP_GOING=1  a failed stage does not end the run: every stage runs, and
#                 the failed ones are listed at the end
#   KMV210_HOME_CHANGES_OK="a b"  paths under $HOME that other programs may
#                 change meanwhile (ccache's cache is always allowed)
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-2}
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}
OVERLAP=${OVERLAP:-0}
run_start=$SECONDS
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# ---------------------------------------------------------------- stage times
STAGE_NAMES=()
STAGE_WALL=()
STAGE_CPU=()
stage_name=
stage_start=0
stage_cpu_start=0

# CPU seconds of every finished child process so far (user + system). The
# times builtin reports them; in a subshell it would report the subshell's.
times_file=$(mktemp)
children_cpu() {
  times >"$times_file" # the shell's own, then its children's: "XmY.YYYs XmY.YYYs"
  awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d", t }' "$times_file"
}

stage() { # name: ends the stage under way, begins the next
  end_stage
  stage_name=$1
  stage_start=$SECONDS
  children_cpu >"$times_file.now"
  stage_cpu_start=$(<"$times_file.now")
  echo "== $stage_name"
}

end_stage() {
  [ -n "$stage_name" ] || return 0
  STAGE_NAMES+=("$stage_name")
  STAGE_WALL+=($((SECONDS - stage_start)))
  children_cpu >"$times_file.now"
  STAGE_CPU+=($(($(<"$times_file.now") - stage_cpu_start)))
  stage_name=
}

print_stage_times() {
  end_stage
  local i total cpu=0
  echo "== stage times (wall, CPU of the processes it ran; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
  for i in "${!STAGE_NAMES[@]}"; do
    printf '  %-44s %3d:%02d  cpu %3d:%02d\n' "${STAGE_NAMES[$i]}" $((STAGE_WALL[i] / 60)) $((STAGE_WALL[i] % 60)) \
      $((STAGE_CPU[i] / 60)) $((STAGE_CPU[i] % 60))
    cpu=$((cpu + STAGE_CPU[i]))
  done
  total=$((SECONDS - run_start))
  printf '  %-44s %3d:%02d  cpu %3d:%02d\n' "total, start to end" $((total / 60)) $((total % 60)) $((cpu / 60)) $((cpu % 60))
}

# ---------------------------------------------------------------- what the run may not change
# The work tree as it was (a fresh clone: clean), and a mark in time for $HOME.
in_git=false
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  in_git=true
  tree_before=$(git status --porcelain --untracked-files=all)
fi
home_mark=$(mktemp)
trap 'stop_builds; print_stage_times; rm -f "$home_mark" "$times_file" "$times_file.now"' EXIT

check_untouched() {
  local failed=false
  if $in_git; then
    local tree_after
    tree_after=$(git status --porcelain --untracked-files=all)
    if [ "$tree_after" != "$tree_before" ]; then
      echo "test.sh: FAILED: the run changed the work tree:" >&2
      diff <(echo "$tree_before") <(echo "$tree_after") | sed -n 's/^> /  /p' >&2
      failed=true
    fi
  fi
  local allowed=() p
  if command -v ccache >/dev/null; then
    allowed+=("$(ccache -k cache_dir 2>/dev/null || true)")
  fi
  for p in ${KMV210_HOME_CHANGES_OK-}; do allowed+=("$HOME/$p"); done
  local prune=()
  for p in "${allowed[@]}"; do
    [ -n "$p" ] && prune+=(-path "$p" -prune -o)
  done
  local changed
  changed=$(find "$HOME" -xdev "${prune[@]}" -newer "$home_mark" -print 2>/dev/null | grep -vx -- "$HOME" || true)
  if [ -n "$changed" ]; then
    echo "test.sh: FAILED: the run changed the home folder $HOME:" >&2
    sed 's/^/  /' <<<"$changed" >&2
    failed=true
  fi
  ! $failed
}

# ---------------------------------------------------------------- the variants
FAILED_STAGES=()
# step command...: runs it; a failure ends the run, or with KEEP_GOING=1 is
# noted and the next stage still runs.
step() {
  if "$@"; then
    return 0
  fi
  FAILED_STAGES+=("$stage_name")
  [ "${KEEP_GOING:-0}" = 1 ] || exit 1
}

configure() { # dir, extra cmake args...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

build() { # dir, configure args...: configures and builds
  local dir=$1
  configure "$@" && cmake --build "$dir" -j "$JOBS"
}

run_ctest() { # dir [ctest args...]
  # A real X server for the tests that need one (screenshots); the rest use
  # the offscreen platform.
  local dir=$1
  shift
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j "$TEST_JOBS" "$@"
  else
    ctest --test-dir "$dir" --output-on-failure -j "$TEST_JOBS" "$@"
  fi
}

# ---------------------------------------------------------------- builds beside the suites
builder_pid=
kill_tree() { # pid: the process and everything it started
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}

# The builds named, one after another, at the lowest priority, in a process
# that is not the run's child (so that its CPU time is counted once, by each
# build's own stage, not again by the stage under way when it ends). Each
# build leaves build/logs/NAME.log and, when it ends, build/logs/NAME.done:
# "status wall-seconds cpu-seconds".
run_builds() {
  renice -n 19 -p "$BASHPID" >/dev/null
  times_file=$(mktemp)
  local name start cpu_start rc
  for name in "$@"; do
    start=$SECONDS
    children_cpu >"$times_file.now"
    cpu_start=$(<"$times_file.now")
    rc=0
    "build_$name" >"build/logs/$name.log" 2>&1 || rc=$?
    children_cpu >"$times_file.now"
    echo "$rc $((SECONDS - start)) $(($(<"$times_file.now") - cpu_start))" >"build/logs/$name.done.new"
    mv "build/logs/$name.done.new" "build/logs/$name.done"
  done
  rm -f "$times_file" "$times_file.now"
}

start_builds() {
  mkdir -p build/logs
  local name
  for name in "$@"; do rm -f "build/logs/$name.done"; done
  (
    run_builds "$@" &
    echo $! >build/logs/builds.pid
  )
  builder_pid=$(<build/logs/builds.pid)
}

stop_builds() {
  [ -z "$builder_pid" ] || kill_tree "$builder_pid"
  builder_pid=
}

# need_build name caption: the build the next stage needs. Beside the suites:
# waits for it, shows its output and counts it as a stage of its own; else
# builds it now.
need_build() {
  local name=$1 caption=$2
  if [ "$OVERLAP" = 0 ]; then
    stage "$caption"
    step "build_$name"
    return
  fi
  end_stage
  while [ ! -e "build/logs/$name.done" ] && kill -0 "$builder_pid" 2>/dev/null; do
    sleep 1
  done
  local rc=1 wall=0 cpu=0
  if [ -e "build/logs/$name.done" ]; then
    read -r rc wall cpu <"build/logs/$name.done"
    echo "== $caption (beside the suites: build/logs/$name.log)"
    cat "build/logs/$name.log"
  else
    echo "test.sh: the builds beside the suites ended before $name was built" >&2
  fi
  STAGE_NAMES+=("$caption, beside")
  STAGE_WALL+=("$wall")
  STAGE_CPU+=("$cpu")
  if [ "$rc" != 0 ]; then
    FAILED_STAGES+=("$caption")
    [ "${KEEP_GOING:-0}" = 1 ] || exit 1
  fi
}

# ---------------------------------------------------------------- the builds and suites
stage "dependencies"
./scripts/install-deps.sh --test

# ccache when it is there (a second run compiles only what changed). Qt's
# and GoogleTest's precompiled headers need these two sloppinesses to be
# cached at all. Paths inside the clone are hashed relative to it, the
# build folder not at all, and the compiler writes them relative to the
# clone (__FILE__ in assertions and test failures, debug information), so
# that a fresh clone elsewhere (as CI makes) finds the objects of an earlier
# run.
if [ "${CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CXXFLAGS="${CXXFLAGS:+$CXXFLAGS }-ffile-prefix-map=$PWD/="
fi

# The sanitizer builds keep line tables only (-g1): their reports name every
# frame's file and line, and they compile and link far faster than with -g.
# The tests' own code is compiled at -O0 there (the code under test keeps
# -O1), and at -O1 in the release build (the programs keep -O3): half the
# compile time, and nothing a user runs is compiled differently. Under
# AddressSanitizer the tests' code is checked for bad memory use too, but
# only the code under test for undefined behaviour (a third of the tests'
# compile time).
# The sanitizer builds link with lld (a third of the default linker's time);
# the release build keeps the default linker, as users build it.
build_asan() {
  build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DKMV210_SANITIZE=address \
    -DKMV210_TEST_FLAGS="-O0;-fno-sanitize=undefined" -DKMV210_BUILD_BENCH=OFF -DKMV210_UNITY=ON -DKMV210_LINKER=lld
}
build_tsan() {
  build build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DKMV210_SANITIZE=thread \
    -DKMV210_TEST_FLAGS=-O0 -DKMV210_WITH_QT=OFF -DKMV210_BUILD_BENCH=OFF -DKMV210_UNITY=ON -DKMV210_LINKER=lld
}
build_release() {
  build build/release -DCMAKE_BUILD_TYPE=Release -DKMV210_BUILD_TESTS=ON -DKMV210_BUILD_BENCH=ON -DKMV210_WERROR=ON \
    -DKMV210_TEST_FLAGS=-O1 -DKMV210_UNITY=ON
}
# The lock contracts (KM_GUARDED_BY, KM_REQUIRES, ...) are checked by Clang
# alone; a broken one is an error here. The programs are enough: the tests
# reach the guarded members only through the classes' own functions (with
# the tests on, this build passes as well). No debug information: the build
# is only for the analysis.
build_tsa() {
  build build/tsa -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS="${CXXFLAGS:-} -Wthread-safety -Werror=thread-safety" -DKMV210_BUILD_TESTS=OFF \
    -DKMV210_BUILD_BENCH=OFF -DKMV210_UNITY=ON -DKMV210_LINKER=lld
}
build_fuzz() {
  FUZZ_STEP=build KMV210_UNITY=ON ./scripts/run-fuzzers.sh
}

stage "asan+ubsan: build"
step build_asan
[ "$OVERLAP" = 0 ] || start_builds tsan release tsa fuzz

stage "asan+ubsan: whole suite"
step run_ctest build/asan

need_build tsan "tsan: build (Qt-free)"
stage "tsan: Qt-free suite"
step run_ctest build/tsan

need_build release "release, warnings as errors: build"
stage "release: suite without assertions (NDEBUG)"
step run_ctest build/release -LE soak
stage "release: Debian package check"
step ./scripts/check-package.sh build/release

need_build tsa "clang thread-safety: build"
need_build fuzz "fuzzers: build"
stage "fuzzers: run"
step env FUZZ_STEP=run FUZZ_SECONDS="${FUZZ_SECONDS:-20}" ./scripts/run-fuzzers.sh

stage "work tree and home folder untouched"
step check_untouched
end_stage
if [ ${#FAILED_STAGES[@]} -gt 0 ]; then
  printf 'test.sh: FAILED: %s\n' "${FAILED_STAGES[@]}" >&2
  exit 1
fi
echo "== all test variants passed"
