#!/usr/bin/env bash
# Installs what is needed, builds glimmerscan and runs the whole test suite: a Release
# build (with the Debian package built from it), the suite again under AddressSanitizer +
# UndefinedBehaviorSanitizer, the pair pipeline (and the benchmark's gray ring) under ThreadSanitizer,
# and a bounded run of every libFuzzer target; first of all, that no include of the analysis
# core runs from a lower stage to a higher one (tools/check_include_direction.py). Any
# failure or sanitizer report fails the script. The job service's tests start the real
# programs on 127.0.0.1, real PostgreSQL servers in temporary directories (as nobody when
# run as root), and drive its page in headless Chromium; they run in every ctest stage.
#   FUZZ_SECONDS  run time of each fuzz target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-30}

stage() { printf '\n=== %s (%ds)\n' "$1" "$SECONDS"; }

stage "dependencies"
./scripts/install-deps.sh

stage "include direction of the analysis core"
python3 tools/check_include_direction.py

stage "Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

stage "Debian package"
rm -rf build/package
cpack --config build/CPackConfig.cmake -B build/package > build/package.log 2>&1
deb=$(ls build/package/glimmerscan_*_amd64.deb)
dpkg-deb --field "$deb" Package Version Depends
dpkg-deb --contents "$deb" | awk '{print $6}'

# Sanitized test builds use clang without optimisation and with line tables: they build in
# half the time of -O1 (the suite is dominated by compiling the tests), the image work runs
# in the optimised OpenCV libraries anyway, and reports name file and line. The fuzz
# targets are built at -O1, where they run more inputs in their time.
common=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMMERSCAN_BUILD_BENCH=OFF)
sanitized=("${common[@]}" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -gline-tables-only")
fuzzing=("${common[@]}" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only")

stage "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan "${sanitized[@]}" -DGLIMMERSCAN_SANITIZE=address,undefined
cmake --build build-asan -j"$jobs"
# Reports halt the program (-fno-sanitize-recover=all, halt_on_error), which fails its test;
# programs the tests start inherit these settings. OpenCV's gphoto2 capture backend probes
# for USB cameras whenever a file does not open as a video and leaks inside libgphoto2 and
# libusb, partly from a module it has unloaded again by exit time, which no suppression
# can name; it has no part in reading files, so it is switched off here.
(
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$root/scripts/sanitizer/lsan.supp:print_suppressions=0
  export OPENCV_VIDEOIO_PRIORITY_GPHOTO2=0
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
)

stage "ThreadSanitizer build and tests of the pair pipeline, the similarity pass and the benchmark's gray ring and asynchronous pass"
cmake -S . -B build-tsan -G "Unix Makefiles" "${sanitized[@]}" -DGLIMMERSCAN_SANITIZE=thread
# "/fast" builds a target without the programs every test depends on: these tests need
# only the analysis core.
for target in flash_core test_support bench_baseline test_pair_pipeline test_similarity_pass test_gray_frame_ring test_async_similarity_pass; do
  make -C build-tsan -j"$jobs" --no-print-directory "$target/fast"
done
(
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitizer/tsan.supp:print_suppressions=0"
  ./build-tsan/tests/test_pair_pipeline
  ./build-tsan/tests/test_similarity_pass
  ./build-tsan/tests/test_gray_frame_ring
  ./build-tsan/tests/test_async_similarity_pass
)

stage "libFuzzer targets, ${fuzz_seconds}s each"
cmake -S . -B build-fuzz "${fuzzing[@]}" -DGLIMMERSCAN_BUILD_FUZZ=ON -DGLIMMERSCAN_BUILD_TESTS=OFF \
  -DGLIMMERSCAN_SANITIZE=fuzzer-no-link,address,undefined
fuzzers=()
for src in fuzz/fuzz_*.cpp; do
  fuzzers+=("$(basename "$src" .cpp)")
done
cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]}"
run_fuzzer() {
  local name=${1#fuzz_} dir=build-fuzz/run/${1#fuzz_}
  rm -rf "$dir" && mkdir -p "$dir"
  # New inputs go to the build directory; the committed seeds are only read.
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
# One fuzzer per core at a time.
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
[ "$status" -eq 0 ]

stage "all passed"
