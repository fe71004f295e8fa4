#!/usr/bin/env bash
# Builds the page-census benchmark in Release and runs it on a 1 GiB
# database. Arguments go to bench-census ([--runs N] [--keep] [DB]); BUILD
# names the build directory (default build-release).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD:-$here/build-release}"
bash "$here/scripts/deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench-census
exec "$build/bench-census" "$@"
