#!/usr/bin/env bash
# Builds everything and runs every test: the C++ suite (ctest) and the
# browser tests (headless Chromium driven by Playwright).
# SANITIZE=1 builds and runs the C++ suite under AddressSanitizer and
# UndefinedBehaviorSanitizer instead (in build-asan).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh" --test

if [[ "${SANITIZE:-0}" == 1 ]]; then
  build="$here/build-asan"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DORVIK_SANITIZE=ON >/dev/null
else
  build="$here/build-test"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2
(cd "$build" && ctest --output-on-failure --timeout 300)
# Re-opens and truncation under running requests (scripts/test-checked.sh
# runs the same under ThreadSanitizer).
if [[ "${SANITIZE:-0}" != 1 ]]; then
  cmake --build "$build" -j2 --target orvik_open_file_tests
  "$build/orvik_open_file_tests"
fi

if [[ "${SANITIZE:-0}" != 1 ]]; then
  cd "$here/tests/browser"
  npm ci --no-audit --no-fund --loglevel=error
  ORVIK_BUILD="$build" node --test --test-concurrency=1
fi
