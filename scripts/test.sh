#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole tree (under a virtual X
# screen), then the core, script and object-model tests again under
# AddressSanitizer and UBSan with the memory pools switched off.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh

BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The tests labelled "gl" draw with Mesa's software OpenGL on a virtual X
# screen of 24 bits; xvfb-run starts and stops that screen around the run.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build -j"$jobs" --output-on-failure

TARGETS="core_tests script_tests lang_tests" BUILD_DIR=build-asan bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DRUNNER_SANITIZE=ON -DRUNNER_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure -R "^(core|script|lang)_tests\\."
