#!/usr/bin/env bash
# Sets up, builds and starts the most complete program there is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec ./build/runner "$@"
