#!/usr/bin/env bash
# Builds levdens and runs it on the example run in examples/levdens: the
# inputs are in examples/levdens/data, the density files are written into
# examples/levdens/work, the working directory of the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-quietly.sh levdens
bin="$PWD/build/levdens"
cd examples/levdens/work
"$bin"
echo
echo "files written in examples/levdens/work:"
ls -l DOS.dat*
