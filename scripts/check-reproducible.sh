#!/usr/bin/env bash
# Builds the Debian package of one commit twice and checks that the two .deb
# files are the same byte for byte. Each build clones the commit into its own
# folder (paths of different lengths, checked out at different times) and
# makes a release build there, the second one a while after the first, under
# another umask, time zone and locale. ccache is off: a cached object would
# hide a compiler output that depends on where it was built.
#
#   scripts/check-reproducible.sh [COMMIT]      (default HEAD)
#
# It costs two release builds, so scripts/test.sh does not run it. Only what
# is committed is built. GAP=seconds between the two (default 60),
# JOBS=build jobs (default 2), KEEP=1 keeps the work folder to look into.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "check-reproducible: uncommitted changes are left out: this builds $commit" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/kmv210-repro.XXXXXX")
cleanup() {
  if [ "${KEEP:-0}" = 1 ]; then echo "check-reproducible: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The package's dates must come from the changelog, not from whoever runs this.
unset SOURCE_DATE_EPOCH
export CCACHE_DISABLE=1

# build_one FOLDER: clone, configure, build and package the commit there.
build_one() {
  local dir=$1
  mkdir -p "$dir"
  git clone -q --no-checkout "$repo" "$dir/src"
  git -C "$dir/src" checkout -q --detach "$commit"
  echo "check-reproducible: building in $dir"
  cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKMV210_BUILD_TESTS=OFF -DKMV210_BUILD_BENCH=OFF >"$dir/configure.log"
  cmake --build "$dir/build" -j "${JOBS:-2}" >"$dir/build.log"
  (cd "$dir/build" && cpack -G DEB >"$dir/cpack.log")
}

(umask 022; TZ=UTC LC_ALL=C.UTF-8 build_one "$work/a")
sleep "${GAP:-60}"
(umask 002; TZ=Asia/Shanghai LC_ALL=C build_one "$work/second/build-b")

first=$(ls "$work"/a/build/kmv210_*.deb)
second=$(ls "$work"/second/build-b/build/kmv210_*.deb)
sha256sum "$first" "$second"
if cmp -s "$first" "$second"; then
  echo "check-reproducible: ok, $(basename "$first") is the same from both builds"
  exit 0
fi

# Where they differ: the archive members, then the files in each tarball.
echo "check-reproducible: the two packages differ" >&2
for n in 1 2; do
  deb=$first; [ $n = 2 ] && deb=$second
  mkdir -p "$work/x$n/data" "$work/x$n/control"
  (cd "$work/x$n" && ar x "$deb" && ar tv "$deb" >ar.txt)
  tar -xf "$work/x$n"/data.tar.* -C "$work/x$n/data"
  tar -xf "$work/x$n"/control.tar.* -C "$work/x$n/control"
  tar -tvf "$work/x$n"/data.tar.* >"$work/x$n/data.txt"
  tar -tvf "$work/x$n"/control.tar.* >"$work/x$n/control.txt"
  (cd "$work/x$n" && find data control -type f -print0 | sort -z | xargs -0 sha256sum >files.txt)
done
for f in ar.txt data.txt control.txt files.txt; do
  diff -u "$work/x1/$f" "$work/x2/$f" >&2 || true
done
if command -v diffoscope >/dev/null; then
  diffoscope "$first" "$second" >&2 || true
fi
exit 1
