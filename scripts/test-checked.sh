#!/usr/bin/env bash
# Builds everything and runs every test, all of it on checked builds (the
# plain run is scripts/test.sh):
#
#  build-test  clang, AddressSanitizer + UndefinedBehaviorSanitizer + the
#              standard library's assertions (_GLIBCXX_ASSERTIONS), with the
#              libFuzzer harnesses. The C++ suite (ctest), the browser tests
#              (headless Chromium driven by Playwright) and a short run of
#              every fuzz harness (tools/fuzz.sh, FUZZ_MINUTES each, 0.5) all
#              use it, so the server they talk to is the sanitized one.
#  build-tsan  g++, ThreadSanitizer: the server and the tests of re-opens and
#              truncation under running requests, nothing else.
#
# Every test that starts the server listens on port 8081: stop any analyzer
# you have running first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh" --test

build="$here/build-test"
tsan="$here/build-tsan"
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVIK_FUZZ=ON >/dev/null
cmake --build "$build" -j2
cmake -S "$here" -B "$tsan" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVIK_TSAN=ON >/dev/null
cmake --build "$tsan" -j2 --target orvik_open_file_tests

echo "== ThreadSanitizer: re-opens and truncation under running requests"
"$tsan/orvik_open_file_tests"

echo "== Fuzzing"
BUILD="$build" bash "$here/tools/fuzz.sh" "${FUZZ_MINUTES:-0.5}"

echo "== C++ suite (AddressSanitizer, UndefinedBehaviorSanitizer)"
(cd "$build" && ctest --output-on-failure --timeout 300 -j2)

echo "== Browser tests (against the sanitized server)"
cd "$here/tests/browser"
npm ci --no-audit --no-fund --loglevel=error
ORVIK_BUILD="$build" node --test --test-concurrency=1
