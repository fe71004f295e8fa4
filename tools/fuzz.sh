#!/usr/bin/env bash
# Runs the libFuzzer harnesses of fuzz/ (AddressSanitizer, UndefinedBehavior-
# Sanitizer and the standard library's assertions, built with clang in
# build-fuzz) and prints, per harness, the executions, the coverage reached
# and the findings.
#
#   tools/fuzz.sh [MINUTES]     each harness for MINUTES (default 10;
#                               fractions allowed: 0.5 is 30 seconds)
#
# Harnesses: page (one page read every way against a fixed catalog), catalog
# (table pages, schema registries, index-meta chains), file (a whole file
# through every endpoint, every page id and every walk) and check (the
# integrity check over a whole file, its report held to what every report
# must be). They start from seed corpora written by the project's writer
# (orvik-fuzz-seeds; for check also the demo and the damaged demo of
# orvik-mkdemo) and keep what they find in build-fuzz/fuzz-corpus/HARNESS
# between runs. An input that crashes, trips a sanitizer, throws or runs
# longer than TIMEOUT seconds is saved in build-fuzz/fuzz-findings/HARNESS
# and fails the run: the exit status is 1 when any harness found something,
# 0 otherwise, and one line per harness sums its run up.
#
# Settings (environment): BUILD (build-fuzz), JOBS (harnesses at once, 2),
# TIMEOUT (seconds one input may take, 10), FRESH=1 (start from the seeds
# alone), SEED (libFuzzer's random seed; a fixed one makes a run from the
# seeds alone take the same path every time, as the test command does), LINES=1 (afterwards, the share of the decoders' lines the corpora
# reach, from a separate coverage build in BUILD-lines).
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD:-$here/build-fuzz}"
minutes="${1:-10}"
jobs="${JOBS:-2}"
timeout="${TIMEOUT:-10}"
harnesses=(page catalog file check)
seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60 + 0.5); print (s < 1 ? 1 : s) }')

bash "$here/scripts/deps.sh" --fuzz
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVIK_FUZZ=ON >/dev/null
targets=(orvik-fuzz-seeds orvik-mkdemo)
for h in "${harnesses[@]}"; do targets+=("fuzz-$h"); done
cmake --build "$build" -j2 --target "${targets[@]}"

seeds="$build/fuzz-seeds"
rm -rf "$seeds"
"$build/orvik-fuzz-seeds" "$seeds"
"$build/orvik-mkdemo" "$seeds/check/demo" >/dev/null
"$build/orvik-mkdemo" --damaged "$seeds/check/demo-damaged" >/dev/null
[[ "${FRESH:-0}" == 1 ]] && rm -rf "$build/fuzz-corpus"

# A smaller quarantine of freed memory (AddressSanitizer keeps 256 MB by
# default): memory is reused sooner instead of being faulted in afresh,
# which took a third of the harnesses' time; a use after free within the
# last 16 MB of frees is still caught.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"

# The check harness reads files of up to 64 pages (the demos, of 216, are
# cut there).
declare -A options=([check]="-max_len=$((4096 + 64 * 16384))")
seed_option=""
[[ -n "${SEED:-}" ]] && seed_option="-seed=$SEED"

run() {
  local h=$1 corpus="$build/fuzz-corpus/$1" findings="$build/fuzz-findings/$1"
  mkdir -p "$corpus" "$findings"
  # shellcheck disable=SC2086
  "$build/fuzz-$h" "$corpus" "$seeds/$h" -max_total_time="$seconds" -timeout="$timeout" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" ${options[$h]:-} $seed_option \
    >"$build/fuzz-$h.log" 2>&1
}

echo "Fuzzing ${harnesses[*]} for ${seconds} s each, $jobs at a time"
declare -A status
pending=("${harnesses[@]}")
running=()
while ((${#pending[@]} + ${#running[@]})); do
  while ((${#running[@]} < jobs && ${#pending[@]})); do
    h=${pending[0]}
    pending=("${pending[@]:1}")
    run "$h" &
    status[$h]=$!
    running+=("$h")
  done
  wait -n || true
  still=()
  for h in "${running[@]}"; do
    if kill -0 "${status[$h]}" 2>/dev/null; then
      still+=("$h")
    else
      wait "${status[$h]}" && status[$h]=ok || status[$h]=failed
    fi
  done
  running=("${still[@]}")
done

failed=0
for h in "${harnesses[@]}"; do
  log="$build/fuzz-$h.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corp=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf 'fuzz-%-8s %10s executions %7s exec/s  edges %5s  features %6s  corpus %5s  findings %s\n' \
    "$h" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" \
    "$([[ ${status[$h]} == ok ]] && echo 0 || echo "1 (see $log)")"
  if [[ ${status[$h]} != ok ]]; then
    failed=1
    grep -E 'ERROR|SUMMARY|runtime error|ALARM|Test unit written' "$log" | head -20 || true
  fi
done

if [[ "${LINES:-0}" == 1 ]]; then
  # The corpora replayed by a build that counts lines (no sanitizers), and
  # the share of each decoder source's lines they reach.
  lines="$build-lines"
  cmake -S "$here" -B "$lines" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVIK_FUZZ=ON -DORVIK_FUZZ_LINES=ON >/dev/null
  cmake --build "$lines" -j2 --target "${targets[@]}"
  rm -f "$lines"/*.profraw
  for h in "${harnesses[@]}"; do
    LLVM_PROFILE_FILE="$lines/$h.profraw" "$lines/fuzz-$h" -runs=0 "$build/fuzz-corpus/$h" \
      "$seeds/$h" >/dev/null 2>&1
  done
  llvm-profdata-14 merge -o "$lines/all.profdata" "$lines"/*.profraw 2>/dev/null ||
    /usr/lib/llvm-14/bin/llvm-profdata merge -o "$lines/all.profdata" "$lines"/*.profraw
  cov=$(command -v llvm-cov-14 || echo /usr/lib/llvm-14/bin/llvm-cov)
  objects=()
  for h in "${harnesses[@]:1}"; do objects+=(-object "$lines/fuzz-$h"); done
  "$cov" report "$lines/fuzz-${harnesses[0]}" "${objects[@]}" -instr-profile="$lines/all.profdata" \
    "$here"/analyzer/reading/*.cc "$here"/analyzer/api/*.cc
fi
exit $failed
