#!/usr/bin/env bash
# Builds and runs the exhaustive check of every single-precision bit pattern
# through the free-format field and the F9.6 / F10.6 column fields. Takes
# minutes on all cores; not part of the test suite.
#   fuzz/exhaustive.sh [threads] [first-pattern last-pattern]   (hex patterns)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
mkdir -p "$out"
g++ -std=c++20 -O2 -ffp-contract=off -fno-fast-math -msse2 -mfpmath=sse -Wall -Wextra -Werror \
  -pthread -I"$root/common" -I"$root/fuzz" \
  "$root/fuzz/exhaustive_float_fields.cpp" "$root"/common/*.cpp \
  -o "$out/exhaustive_float_fields"
exec "$out/exhaustive_float_fields" "$@"
