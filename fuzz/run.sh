#!/usr/bin/env bash
# Builds every fuzz target with clang++ (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for a while on a
# copy of its seed corpus. Exits non-zero on any crash, leak, hang, failed
# check or sanitizer report; the input that caused it is kept under
# build-fuzz/artifacts/.
#   fuzz/run.sh [seconds-per-target]   (default 60)
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
targets=(fuzz_column_fields fuzz_free_convert fuzz_free_statement fuzz_writers
         fuzz_stepgrab_run fuzz_levdens_run)

# clang and its fuzzer runtime, installed when missing.
bash "$root/scripts/install-deps.sh" --fuzz

cmake -S "$root/fuzz" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$out" -j "$(nproc)" --target "${targets[@]}"

artifacts="$out/artifacts"
mkdir -p "$artifacts"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failed=()
for t in "${targets[@]}"; do
  corpus="$scratch/$t"
  mkdir -p "$corpus"
  cp -r "$root/fuzz/corpus/$t/." "$corpus/"
  log="$out/$t.log"
  echo "== $t: ${seconds} s"
  if "$out/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/$t-" -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$log" | sed 's/^/   /' || true
  else
    echo "   FAILED (log: $log)"
    grep -v -E '^(#[0-9]|INFO:|")' "$log" | tail -n 40 | sed 's/^/   /'
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
echo "fuzzing clean: ${#targets[@]} targets, ${seconds} s each"
