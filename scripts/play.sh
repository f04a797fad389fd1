#!/usr/bin/env bash
# Sets up, builds and starts the most complete program there is: the duel,
# or the runner with the given arguments (e.g. -game build/demo.win).
# Only the products and what their build needs are built (no test or
# benchmark), in build/ with the configuration of scripts/test.sh, so a
# later test run reuses these objects.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
TARGETS="duel_exe runner_exe demo_game" BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRUNNER_BUILD_BENCH=OFF -DRUNNER_LINE_TABLES=ON
[ $# -eq 0 ] || exec ./build/runner "$@"
exec ./build/duel
