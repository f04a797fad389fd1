#!/usr/bin/env bash
# Writes docs/builtins.md again from the runner's registries, after a
# built-in function or named constant was added, removed or given other
# counts (the test command fails until then): builds the page's program in
# build/ (or $BUILD_DIR) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
TARGETS=builtins_page BUILD_DIR=$dir bash scripts/build.sh
"$dir"/builtins_page -o docs/builtins.md
echo "docs/builtins.md written"
