#!/usr/bin/env bash
# Builds everything and runs every test, on checked builds:
#
#  build-test  clang, AddressSanitizer + UndefinedBehaviorSanitizer + the
#              standard library's assertions (_GLIBCXX_ASSERTIONS), with the
#              libFuzzer harnesses. The C++ suite (ctest), a short run of
#              every fuzz harness (tools/fuzz.sh, FUZZ_MINUTES each, 0.5) and
#              the browser tests (headless Chromium driven by Playwright) all
#              use it, so the server they talk to is the sanitized one.
#  build-tsan  g++, ThreadSanitizer: the server and the tests of re-opens and
#              truncation under running requests, and of the threads that
#              whole-file work reads and formats with; nothing else.
#
# QUICK=1 runs a plain g++ build (build-quick), the C++ suite and the browser
# tests only: the fast loop while working.
#
# Every test that starts the server listens on port 8081: stop any analyzer
# you have running first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh" --test
started=$SECONDS
step() { echo "== $1 ($((SECONDS - started)) s)"; }

browser_tests() {
  step "Browser tests"
  cd "$here/tests/browser"
  npm ci --prefer-offline --no-audit --no-fund --loglevel=error
  ORVIK_BUILD="$1" node --test --test-concurrency=2
}

if [[ "${QUICK:-0}" == 1 ]]; then
  build="$here/build-quick"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2
  cmake --build "$build" -j2 --target orvik_open_file_tests
  step "C++ suite"
  (cd "$build" && ctest --output-on-failure --timeout 300 -j2)
  "$build/orvik_open_file_tests"
  browser_tests "$build"
  exit
fi

build="$here/build-test"
tsan="$here/build-tsan"
step "Building (clang; AddressSanitizer, UndefinedBehaviorSanitizer, fuzz harnesses)"
# -O1 with line tables: what the sanitizers' reports need, and a fifth less
# compile time than -O2 -g.
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DORVIK_FUZZ=ON >/dev/null
cmake --build "$build" -j2
step "Building (g++; ThreadSanitizer)"
cmake -S "$here" -B "$tsan" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVIK_TSAN=ON >/dev/null
cmake --build "$tsan" -j2 --target orvik_open_file_tests orvik_threads_tests

step "ThreadSanitizer: re-opens and truncation under running requests"
"$tsan/orvik_open_file_tests"
step "ThreadSanitizer: the threads of the check, the space report and the rows export"
"$tsan/orvik_threads_tests"

step "Fuzzing"
# From the seeds alone with a fixed random seed: every run of the test
# command fuzzes the same way (tools/fuzz.sh alone keeps and grows a corpus).
BUILD="$build" FRESH=1 SEED="${FUZZ_SEED:-1}" bash "$here/tools/fuzz.sh" "${FUZZ_MINUTES:-0.5}"

step "C++ suite (AddressSanitizer, UndefinedBehaviorSanitizer)"
(cd "$build" && ctest --output-on-failure --timeout 300 -j2)

browser_tests "$build"
step "Done"
