#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, 30 by default) from its seed corpus in fuzz/corpus/<target>;
# the targets and their longest inputs are those of fuzz/targets.
# Fails on any crash, sanitizer report or broken property. New inputs found
# go to a scratch corpus in the build directory, not into the repository.
# FUZZ_JOBS bounds the build's jobs (the cores by default); FUZZ_CMAKE_ARGS
# adds words to its configuration (CI's -DCMAKE_COMPILE_WARNING_AS_ERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
jobs="${FUZZ_JOBS:-$(nproc)}"
read -r -a cmake_args <<< "${FUZZ_CMAKE_ARGS:-}"
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
CXX="${FUZZ_CXX:-clang++}" cmake -S . -B "$build" "${generator[@]}" -DFITSPARTS_FUZZ=ON \
  "${cmake_args[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets -j "$jobs"

status=0
while read -r target max_len; do
  work="$build/fuzz/work/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "== fuzz $target (${seconds}s)"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
       -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$work/artifacts/" "$work/corpus" "fuzz/corpus/$target" \
       </dev/null >"$work/log" 2>&1; then
    echo "fuzz $target FAILED; the input is in $work/artifacts:"
    tail -n 60 "$work/log"
    status=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
  units=$(find "$work/corpus" "fuzz/corpus/$target" -type f | wc -l)
  echo "fuzz $target: $runs executions (${rate}/s) in ${seconds}s, corpus $units inputs"
done < <(grep -Ev '^(#|$)' fuzz/targets)
exit $status
