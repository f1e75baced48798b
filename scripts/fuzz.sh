#!/usr/bin/env bash
# Fuzzes every libFuzzer target in fuzz/ for a while, one target per core at a time, in a
# build of its own (build-fuzz) whose libraries carry the coverage instrumentation. New
# inputs go to build-fuzz/run/<name>/; the committed seeds in fuzz/corpus/ are only read
# (copy an input there to keep it: the test suite replays every committed input).
#   FUZZ_SECONDS  run time of each target (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-300}

./scripts/install-deps.sh
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" -DGLIMMERSCAN_BUILD_BENCH=OFF \
  -DGLIMMERSCAN_BUILD_FUZZ=ON -DGLIMMERSCAN_BUILD_TESTS=OFF -DGLIMMERSCAN_SANITIZE=fuzzer-no-link,address,undefined
fuzzers=()
for src in fuzz/fuzz_*.cpp; do
  fuzzers+=("$(basename "$src" .cpp)")
done
cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]}"

run_fuzzer() {
  local name=${1#fuzz_} dir=build-fuzz/run/${1#fuzz_}
  mkdir -p "$dir"
  if ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     LSAN_OPTIONS=suppressions=$root/scripts/sanitizer/lsan.supp:print_suppressions=0 \
     "build-fuzz/fuzz/$1" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$dir/" "$dir" "fuzz/corpus/$name" > "$dir.log" 2>&1; then
    echo "$1: $(grep -m1 '^stat::number_of_executed_units' "$dir.log" | awk '{print $2}') inputs, no failure"
  else
    echo "$1 FAILED; the input that failed is in $dir/, the report:"
    tail -n 60 "$dir.log"
    return 1
  fi
}
status=0
pids=()
for f in "${fuzzers[@]}"; do
  run_fuzzer "$f" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do
  wait "$p" || status=1
done
exit "$status"
