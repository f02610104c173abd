#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing:
#
#   scripts/install-deps.sh          building the programs and running them
#   scripts/install-deps.sh --deb    also making the Debian package
#   scripts/install-deps.sh --test   also the tests, the fuzzers and the
#                                    package check (implies --deb)
#
# Idempotent and silent when everything is there. Installs with apt-get as
# root, or through sudo when that works without a password; otherwise says in
# one line what to run and exits 1.
set -euo pipefail

BUILD_RUN=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libjpeg62-turbo-dev
  # msgfmt compiles the translation catalogues (po/)
  gettext
  # the camera engine's log lines are Chinese
  fonts-wqy-microhei
)
DEB=(dpkg-dev)
TEST=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  xvfb xauth imagemagick python3-pil
  lintian desktop-file-utils
)

usage() { echo "usage: install-deps.sh [--deb | --test]" >&2; exit 2; }

PACKAGES=("${BUILD_RUN[@]}")
case "${1-}" in
  "") ;;
  --deb) PACKAGES+=("${DEB[@]}") ;;
  --test) PACKAGES+=("${DEB[@]}" "${TEST[@]}") ;;
  *) usage ;;
esac
[ $# -le 1 ] || usage

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "install-deps: missing ${missing[*]}; run as root: apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
# The package lists may be stale or absent on a fresh machine: refresh once.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
