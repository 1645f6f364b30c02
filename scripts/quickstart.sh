#!/usr/bin/env bash
# Sets up a fresh machine, builds both programs and runs each on its bundled
# example run (examples/stepgrab and examples/levdens).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-quietly.sh
bash scripts/quickstart-stepgrab.sh
echo
bash scripts/quickstart-levdens.sh
