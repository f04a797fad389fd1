#!/usr/bin/env bash
# Configures and builds in build/ (or $BUILD_DIR) with Ninja; $TARGETS limits
# the build to some targets.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
if [ -n "${TARGETS:-}" ]; then
  cmake --build "$dir" --target $TARGETS
else
  cmake --build "$dir"
fi
