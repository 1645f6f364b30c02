#!/usr/bin/env bash
# Builds everything and runs the test suite twice: a normal release build,
# then a build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMDPOST_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMDPOST_SANITIZE=ON -DMDPOST_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# Benchmark smoke test on the small preset: both programs run on generated
# data, on the fast and on the general reading paths, and their outputs must be
# identical.
bash bench/run.sh small

# Every fuzz target for a bounded time; any finding fails the run.
bash fuzz/run.sh "${FUZZ_SECONDS:-60}"
