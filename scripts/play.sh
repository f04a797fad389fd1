#!/usr/bin/env bash
# Sets up, builds and starts the most complete program there is: the duel,
# or the runner with the given arguments (e.g. -game build/demo.win).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo
[ $# -eq 0 ] || exec ./build/runner "$@"
exec ./build/duel
