#!/usr/bin/env bash
# Builds stepgrab and runs it on the example run in examples/stepgrab: asks
# for step 100 from the example's work folder, then shows the terminal
# dialogue and the two files written there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-quietly.sh stepgrab
cd examples/stepgrab/work
echo "--- terminal (step 100 typed)"
echo 100 | ../../../build/stepgrab
echo "--- Config.dat"
cat Config.dat
echo "--- Veloc.dat"
cat Veloc.dat
