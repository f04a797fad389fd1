#!/usr/bin/env bash
# Writes docs/builtins.md and docs/variables.md again from the runner's
# registries and the tables in docs/source, after a built-in function,
# named constant or built-in variable was added, removed or given other
# counts, or a table row changed (the test command fails until then): builds
# the pages' program in build/ (or $BUILD_DIR) and runs it. It names every
# registered function or variable the tables lack and fails then.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
TARGETS=builtins_page BUILD_DIR=$dir bash scripts/build.sh
"$dir"/builtins_page -d docs
echo "docs/builtins.md and docs/variables.md written"
