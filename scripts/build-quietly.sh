#!/usr/bin/env bash
# Configures and builds the given targets (default: everything) into build/
# in parallel, with the compiler's output kept in build/build.log instead of
# mixed with what the programs print; shows the log's end when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/build.log
targets=()
for t in "$@"; do targets+=(--target "$t"); done
echo "building ${*:-everything} (compiler output in $log)"
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMDPOST_WERROR=OFF &&
       cmake --build build -j "$(nproc)" "${targets[@]}"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "build failed; the whole output is in $log" >&2
  exit 1
fi
