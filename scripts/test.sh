#!/usr/bin/env bash
# Installs what is needed, builds glimmerscan and runs the whole test suite: a Release
# build (with the Debian package built from it), the suite again under AddressSanitizer +
# UndefinedBehaviorSanitizer with every fuzz corpus replayed, and the pair pipeline (and the
# benchmark's gray ring) under ThreadSanitizer; first of all, that no include of the analysis
# core runs from a lower stage to a higher one (tools/check_include_direction.py). Any
# failure or sanitizer report fails the script. The job service's tests start the real
# programs on 127.0.0.1, real PostgreSQL servers in temporary directories (as nobody when
# run as root), and drive its page in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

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

# Sanitized builds use clang without optimisation (the analysis core and the frames' gray
# conversion at -O1, see flash/CMakeLists.txt and app/CMakeLists.txt) and with line tables:
# they build in half the time of -O1 (the suite is dominated by compiling the tests), the
# image work runs in the optimised OpenCV libraries anyway, and reports name file and line.
sanitized=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMMERSCAN_BUILD_BENCH=OFF
           "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -gline-tables-only")

# The libFuzzer targets build here too, and the suite replays every committed input of
# theirs once (FuzzCorpus.*); scripts/fuzz.sh fuzzes for longer. The labels "browser",
# "cluster" and "exhaustive" stay in the Release stage (tests/CMakeLists.txt says why).
stage "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan "${sanitized[@]}" -DGLIMMERSCAN_SANITIZE=address,undefined -DGLIMMERSCAN_BUILD_FUZZ=ON
cmake --build build-asan -j"$jobs"
# Reports halt the program (-fno-sanitize-recover=all, halt_on_error), which fails its test;
# programs the tests start inherit these settings.
(
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$root/scripts/sanitizer/lsan.supp:print_suppressions=0
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --label-exclude 'browser|cluster|exhaustive'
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

stage "all passed"
