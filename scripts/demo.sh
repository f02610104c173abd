#!/usr/bin/env bash
# Installs what building and running need (not the test tools), builds the
# programs and starts the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKMV210_BUILD_TESTS=OFF -DKMV210_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "${JOBS:-2}"
if [ -x build/release/src/app/kmv210 ]; then
  exec build/release/src/app/kmv210 --demo "$@"
fi
# Until the window exists: the virtual camera on a pseudo-terminal.
exec build/release/sim/kmv210-camsim --verbose "$@"
